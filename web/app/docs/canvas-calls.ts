import { invokeCanvasFunction } from '../canvas/service';
import { parseCanvasJson, type CanvasDocument } from '../canvas/format';

// The documents area's calls of the canvas service: look a canvas up by
// path, copy, move and delete it from the document tree. No call retries by
// itself.

export { invokeCanvasFunction };

export interface CanvasLookup {
  id: string;
  generation: number;
  revision: number;
  /** The canvas document as JSON Canvas text. */
  canvas: string;
}

export async function lookupCanvas(repositoryId: string, path: string): Promise<CanvasLookup> {
  const snapshot = await invokeCanvasFunction<Record<string, unknown> | null>({ action: 'lookup', repositoryId, path });
  const canvas = snapshot?.canvas;
  return {
    id: String(snapshot?.id ?? ''),
    generation: Number(snapshot?.generation ?? 0),
    revision: Number(snapshot?.revision ?? 0),
    canvas: typeof canvas === 'string' ? canvas : JSON.stringify(canvas ?? { nodes: [], edges: [] }),
  };
}

/** A copy sends the source's document as an object; text is parsed (and checked) first. */
export async function createCanvasRemote(args: {
  expectedUserId: string;
  repositoryId: string;
  path: string;
  docId: string;
  operationId: string;
  canvas: string | CanvasDocument;
}): Promise<void> {
  const canvas = typeof args.canvas === 'string' ? parseCanvasJson(args.canvas) : args.canvas;
  await invokeCanvasFunction({
    action: 'create',
    expectedUserId: args.expectedUserId,
    repositoryId: args.repositoryId,
    path: args.path,
    docId: args.docId,
    operationId: args.operationId,
    canvas,
  });
}

export async function moveCanvasRemote(args: {
  expectedUserId: string;
  docId: string;
  generation: number;
  revision: number;
  operationId: string;
  target: string;
}): Promise<{ path: string }> {
  const result = await invokeCanvasFunction<{ path?: unknown } | null>({
    action: 'move',
    expectedUserId: args.expectedUserId,
    docId: args.docId,
    generation: args.generation,
    revision: args.revision,
    operationId: args.operationId,
    target: args.target,
  });
  return { path: typeof result?.path === 'string' ? result.path : args.target };
}

export async function deleteCanvasRemote(args: {
  expectedUserId: string;
  docId: string;
  generation: number;
  revision: number;
  operationId: string;
}): Promise<void> {
  await invokeCanvasFunction({
    action: 'delete',
    expectedUserId: args.expectedUserId,
    docId: args.docId,
    generation: args.generation,
    revision: args.revision,
    operationId: args.operationId,
  });
}
