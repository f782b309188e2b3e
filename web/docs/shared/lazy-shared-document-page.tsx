// The shared-document page loads on first use: it brings the renderer and the editors along,
// which the start page must not hold.
import { lazy, Suspense } from 'react';
import type { SharedDocumentPageProps } from './SharedDocumentPage';

const SharedDocumentPage = lazy(() => import('./SharedDocumentPage').then((module) => ({ default: module.SharedDocumentPage })));

export function LazySharedDocumentPage(props: SharedDocumentPageProps) {
  return (
    <Suspense fallback={null}>
      <SharedDocumentPage {...props} />
    </Suspense>
  );
}
