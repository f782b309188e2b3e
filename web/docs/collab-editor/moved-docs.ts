// Where an editor followed a document after a move: the editor opened at the new path expects the
// durable document it followed, so edits keep going into the same shared text.

const moved = new Map<string, string>();

export const movedDocKey = (projectId: string, repositoryId: string, path: string) => JSON.stringify([projectId, repositoryId, path]);

export function rememberMovedDoc(projectId: string, repositoryId: string, path: string, docId: string): void {
  moved.set(movedDocKey(projectId, repositoryId, path), docId);
}

export function movedDocFor(projectId: string, repositoryId: string, path: string): string | null {
  return moved.get(movedDocKey(projectId, repositoryId, path)) ?? null;
}

/** Forgets the entry of a path, but only while it still holds `docId`. */
export function forgetMovedDoc(projectId: string, repositoryId: string, path: string, docId: string | null): void {
  const key = movedDocKey(projectId, repositoryId, path);
  if (docId !== null && moved.get(key) === docId) moved.delete(key);
}
