// Recordings kept on the device until the cloud has them: every recorder chunk is appended here
// (per signed-in user and note) with the duration measured so far, and the entry is removed only
// after `finalize` succeeded or the user discarded it, so a failed upload, a reload or a crash loses
// nothing.
import { createStore, del, get, keys, set, type UseStore } from 'idb-keyval';

export interface KeptRecording {
  userId: string;
  projectId: string;
  noteId: string;
  title: string;
  mimeType: string;
  bucket: string;
  path: string;
  chunks: ArrayBuffer[];
  durationSec: number;
  updatedAt: number;
}

export type KeptRecordingMeta = Omit<KeptRecording, 'chunks' | 'durationSec' | 'updatedAt'>;

let store: UseStore | null = null;
const db = () => (store ??= createStore('vexlor-meeting-recordings', 'recordings'));
const keyOf = (userId: string, noteId: string) => `${userId}:${noteId}`;

// Writes of one note run in order: an append never overtakes the previous one.
const queues = new Map<string, Promise<unknown>>();
function inOrder<T>(key: string, work: () => Promise<T>): Promise<T> {
  const next = (queues.get(key) ?? Promise.resolve()).then(work, work);
  const tail = next.catch(() => undefined);
  queues.set(key, tail);
  void tail.then(() => {
    if (queues.get(key) === tail) queues.delete(key);
  });
  return next;
}

/** Appends a chunk (the entry is made with the first one) and records the duration so far. */
export function appendKeptChunk(meta: KeptRecordingMeta, chunk: Blob, durationSec: number): Promise<void> {
  const key = keyOf(meta.userId, meta.noteId);
  return inOrder(key, async () => {
    const bytes = await chunk.arrayBuffer();
    const entry = (await get<KeptRecording>(key, db())) ?? { ...meta, chunks: [], durationSec: 0, updatedAt: 0 };
    entry.chunks.push(bytes);
    entry.durationSec = Math.max(entry.durationSec, durationSec);
    entry.updatedAt = Date.now();
    await set(key, entry, db());
  });
}

/** Sets the final duration of a kept recording (when it exists). */
export function setKeptDuration(userId: string, noteId: string, durationSec: number): Promise<void> {
  const key = keyOf(userId, noteId);
  return inOrder(key, async () => {
    const entry = await get<KeptRecording>(key, db());
    if (!entry) return;
    entry.durationSec = durationSec;
    await set(key, entry, db());
  });
}

export function getKeptRecording(userId: string, noteId: string): Promise<KeptRecording | undefined> {
  const key = keyOf(userId, noteId);
  return inOrder(key, () => get<KeptRecording>(key, db()));
}

export function removeKeptRecording(userId: string, noteId: string): Promise<void> {
  const key = keyOf(userId, noteId);
  return inOrder(key, () => del(key, db()));
}

/** The user's kept recordings of a project, newest first. */
export async function listKeptRecordings(userId: string, projectId: string): Promise<KeptRecording[]> {
  const prefix = `${userId}:`;
  const mine = (await keys<string>(db())).filter((key) => typeof key === 'string' && key.startsWith(prefix));
  const entries = await Promise.all(mine.map((key) => get<KeptRecording>(key, db())));
  return entries
    .filter((entry): entry is KeptRecording => !!entry && entry.projectId === projectId)
    .sort((a, b) => b.updatedAt - a.updatedAt);
}

export function keptBlob(entry: KeptRecording): Blob {
  return new Blob(entry.chunks, { type: entry.mimeType || 'audio/webm' });
}
