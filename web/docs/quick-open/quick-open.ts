import { useMemo } from 'react';
import { useCurrentProjectId } from '../../app/context/hooks';
import type { QuickOpenItem, QuickOpenSource } from '../../app/extensions/registry';
import { useMarkdownDocs } from '../../app/docs/queries';
import { docsRoute, stripDocsPrefix } from '../../app/docs/paths';
import { docSourceKindForProject, type DocEntry } from '../../app/docs/source';

/** The project's documents as quick-open entries: the title, and the path inside the docs folder as hint. */
export function docQuickOpenItems(docs: readonly DocEntry[]): QuickOpenItem[] {
  return docs.map((doc) => {
    const path = stripDocsPrefix(doc.path);
    return { id: `doc:${doc.path}`, kind: 'doc' as const, label: doc.title, hint: path, href: docsRoute(path) };
  });
}

export const docQuickOpenSource: QuickOpenSource = {
  id: 'docs-documents',
  order: 50,
  useItems() {
    const projectId = useCurrentProjectId() || null;
    // A project served from a local vault is listed once the documents page has it: opening quick
    // open never clones a repository onto the device.
    const docs = useMarkdownDocs(projectId, projectId !== null && docSourceKindForProject(projectId) === 'cloud');
    return useMemo(() => docQuickOpenItems(docs), [docs]);
  },
};
