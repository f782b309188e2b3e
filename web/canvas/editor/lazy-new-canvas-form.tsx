// The new-canvas form loads with the canvas service on first use, like the canvas page.
import { lazy, Suspense } from 'react';
import type { DocsCanvasComposerProps } from '../../app/extensions/registry';

const NewCanvasForm = lazy(() => import('./NewCanvasForm').then((module) => ({ default: module.NewCanvasForm })));

export function LazyNewCanvasForm(props: DocsCanvasComposerProps) {
  return (
    <Suspense fallback={null}>
      <NewCanvasForm {...props} />
    </Suspense>
  );
}
