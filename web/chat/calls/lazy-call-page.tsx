// The call page loads on first use: it brings the LiveKit libraries and the segmentation model
// along, which the start page must not hold.
import { lazy, Suspense } from 'react';
import type { CallWindowProps } from '../../app/extensions/registry';

const CallPage = lazy(() => import('./call-page'));

export function LazyCallPage(props: CallWindowProps) {
  return (
    <Suspense fallback={null}>
      <CallPage {...props} />
    </Suspense>
  );
}
