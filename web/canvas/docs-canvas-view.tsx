import { useCallback } from 'react';
import { useCurrentProject } from '../app/context/hooks';
import { DOCS_ROOT, docsRoute } from '../app/docs/paths';
import type { DocsCanvasProps } from '../app/extensions/registry';
import { useRouter } from '../app/router/nav-adapter';
import { LazyCanvasEditorHost } from './editor/lazy-canvas-editor';

const relative = (path: string) => (path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path);

/**
 * The documents page's view of a ".canvas" file: the editor of the current project's documents
 * repository. A page that names the project and repository itself (a shared canvas) gets the
 * editor of that canvas, expecting its identity, with its own close and move handlers.
 */
export function DocsCanvasView({ path, projectId, repositoryId, expectedIdentityId, onClose, onRelocated: relocated }: DocsCanvasProps) {
  const project = useCurrentProject();
  const repository = project?.repos.find((r) => r.isDocs);
  const router = useRouter();
  const onOpenFile = useCallback((file: string) => router.push(docsRoute(relative(file))), [router]);
  const onRelocated = useCallback((next: string) => router.replace(docsRoute(relative(next))), [router]);
  if (projectId && repositoryId) {
    return (
      <LazyCanvasEditorHost
        projectId={projectId}
        repositoryId={repositoryId}
        path={path}
        {...(expectedIdentityId ? { expectedIdentityId } : {})}
        {...(onClose ? { onClose } : {})}
        onRelocated={relocated ?? onRelocated}
      />
    );
  }
  if (!project || !repository) return null;
  return <LazyCanvasEditorHost projectId={project.id} repositoryId={repository.id} path={path} onOpenFile={onOpenFile} onRelocated={onRelocated} />;
}
