import { getSupabaseClient } from '../cloud/client';
import { describeFunctionFailure } from '../cloud/functions';

// The documents area's calls of the canvas service (the `canvas` edge
// function, owned by the canvas area): look a canvas up by path, copy, move
// and delete it from the document tree. No call retries by itself.

export interface CanvasLookup {
  id: string;
  generation: number;
  revision: number;
  /** The canvas document as JSON Canvas text. */
  canvas: string;
}

/** Calls the canvas service with an action; a failure raises the message with the service's text in parentheses. */
export async function invokeCanvasFunction<T = unknown>(body: Record<string, unknown>): Promise<T> {
  const { data, error } = await getSupabaseClient().functions.invoke('canvas', { body });
  if (error) throw new Error((await describeFunctionFailure(error)).message, { cause: error });
  if (typeof data !== 'object' || data === null || !('result' in data)) throw new Error('Invalid canvas server response');
  return (data as { result: T }).result;
}

export async function lookupCanvas(repositoryId: string, path: string): Promise<CanvasLookup> {
  const snapshot = await invokeCanvasFunction<Record<string, unknown>>({ action: 'lookup', repositoryId, path });
  const canvas = snapshot?.canvas;
  return {
    id: String(snapshot?.id ?? ''),
    generation: Number(snapshot?.generation ?? 0),
    revision: Number(snapshot?.revision ?? 0),
    canvas: typeof canvas === 'string' ? canvas : JSON.stringify(canvas ?? { nodes: [], edges: [] }),
  };
}

function parsedCanvas(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export async function createCanvasRemote(args: {
  expectedUserId: string;
  repositoryId: string;
  path: string;
  docId: string;
  operationId: string;
  canvas: string;
}): Promise<void> {
  await invokeCanvasFunction({
    action: 'create',
    expectedUserId: args.expectedUserId,
    repositoryId: args.repositoryId,
    path: args.path,
    docId: args.docId,
    operationId: args.operationId,
    canvas: parsedCanvas(args.canvas),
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
  const result = await invokeCanvasFunction<{ path?: unknown }>({ action: 'move', ...args });
  return { path: typeof result?.path === 'string' ? result.path : args.target };
}

export async function deleteCanvasRemote(args: {
  expectedUserId: string;
  docId: string;
  generation: number;
  revision: number;
  operationId: string;
}): Promise<void> {
  await invokeCanvasFunction({ action: 'delete', ...args });
}
