import { useCallback } from 'react';
import { useCurrentProject } from '../app/context/hooks';
import { DOCS_ROOT, docsRoute } from '../app/docs/paths';
import type { DocsCanvasProps } from '../app/extensions/registry';
import { useRouter } from '../app/router/nav-adapter';
import { LazyCanvasEditorHost } from './editor/lazy-canvas-editor';

const relative = (path: string) => (path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path);

/** The documents page's view of a ".canvas" file: the editor of the current project's documents repository. */
export function DocsCanvasView({ path }: DocsCanvasProps) {
  const project = useCurrentProject();
  const repository = project?.repos.find((r) => r.isDocs);
  const router = useRouter();
  const onOpenFile = useCallback((file: string) => router.push(docsRoute(relative(file))), [router]);
  const onRelocated = useCallback((next: string) => router.replace(docsRoute(relative(next))), [router]);
  if (!project || !repository) return null;
  return <LazyCanvasEditorHost projectId={project.id} repositoryId={repository.id} path={path} onOpenFile={onOpenFile} onRelocated={onRelocated} />;
}
