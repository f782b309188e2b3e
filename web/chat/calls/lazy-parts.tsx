// The parts of the call page that bring LiveKit (and, through it, the segmentation model) load on
// first use, so the start page holds none of it. Named members of the imports: a whole-namespace
// import lets the bundler split shared modules out of the start chunk.
import { lazy, Suspense, type ComponentProps } from 'react';

const CallPrejoin = lazy(() => import('./call-prejoin').then((module) => ({ default: module.CallPrejoin })));
const CallRoom = lazy(() => import('./call-room').then((module) => ({ default: module.CallRoom })));

export function LazyCallPrejoin(props: ComponentProps<typeof CallPrejoin>) {
  return (
    <Suspense fallback={null}>
      <CallPrejoin {...props} />
    </Suspense>
  );
}

export function LazyCallRoom(props: ComponentProps<typeof CallRoom>) {
  return (
    <Suspense fallback={null}>
      <CallRoom {...props} />
    </Suspense>
  );
}
