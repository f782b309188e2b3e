// The canvas page loads on first use: it brings the graph view and the board along,
// which the start page must not hold.
import { lazy, Suspense } from 'react';
import type { CanvasEditorHostProps } from './CanvasEditor';

const CanvasEditorHost = lazy(() => import('./CanvasEditor').then((module) => ({ default: module.CanvasEditorHost })));

export function LazyCanvasEditorHost(props: CanvasEditorHostProps) {
  return (
    <Suspense fallback={null}>
      <CanvasEditorHost {...props} />
    </Suspense>
  );
}
