// The docs page loads with its first visit: it brings the editor, the renderer and the graph
// along, which the start page must not hold.
import { lazy, Suspense } from 'react';

const DocsPage = lazy(() => import('./DocsPage').then((module) => ({ default: module.DocsPage })));

export function LazyDocsPage(props: { routeSlug?: string[] }) {
  return (
    <Suspense fallback={null}>
      <DocsPage {...props} />
    </Suspense>
  );
}
