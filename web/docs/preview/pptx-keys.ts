import type { ShapeHandle } from '../pptx/session';

/** A handle's key for comparisons: its three fields joined by NUL. */
export function shapeKey(handle: ShapeHandle): string {
  return [handle.partPath, handle.nodeId, handle.orderingSlot ?? ''].join('\u0000');
}
