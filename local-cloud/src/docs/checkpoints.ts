import { asCaller, SERVICE, type Db, type Tx } from '../db.js';
import { appendServerUpdate, foldIfDue, loadDoc, readDurable, replaceTextUpdate, textOf, type DurableRow } from './collab.js';
import { APP_AUTHOR, coAuthor, commitChanges, gitBlobSha, readObject } from './store.js';
import { checkpointCanvas } from '../canvas/store.js';

// Checkpoints: the shared text of a durable document becomes a commit of the version store. A
// request (the RPC `enqueue_doc_checkpoint`) is queued in `yjs_doc_checkpoint_request`; the worker
// below, running in the cloud's process, takes the requests one at a time.

export const CHECKPOINT_CHANNEL = 'local_cloud_doc_checkpoints';

export interface GitVersion {
  /** The repository's latest commit. */
  head: string | null;
  /** The document's blob at that commit, or null when the path holds no document. */
  sha: string | null;
  text: string;
}

export async function gitVersion(tx: Tx, row: DurableRow): Promise<GitVersion> {
  const head = await tx.query<{ sha: string }>(
    `select sha from public.doc_commit where repository_id = $1 order by seq desc limit 1`, [row.repository_id]);
  const doc = await tx.query<{ git_blob_sha: string; body: string }>(
    `select git_blob_sha, body from public.document where repository_id = $1 and path = $2`, [row.repository_id, row.path]);
  return { head: head.rows[0]?.sha ?? null, sha: doc.rows[0]?.git_blob_sha ?? null, text: doc.rows[0]?.body ?? '' };
}

/** The text of a blob of the version store ("" for none). */
export async function blobText(tx: Tx, projectId: string, sha: string | null): Promise<string> {
  if (!sha) return '';
  const bytes = await readObject(tx, projectId, sha);
  return bytes ? new TextDecoder().decode(bytes) : '';
}

/**
 * Commits `text` at the document's path as `userId`, makes it the base and tells the editors
 * ("doc-committed", sent when the transaction commits). Returns the blob id.
 */
export async function commitText(tx: Tx, row: DurableRow, text: string, userId: string | null, current: GitVersion): Promise<string> {
  const content = new TextEncoder().encode(text);
  const sha = gitBlobSha(content);
  if (current.sha !== sha) {
    await commitChanges(tx, {
      projectId: row.project_id,
      repositoryId: row.repository_id,
      message: `${current.sha ? 'Update' : 'Create'} ${row.path}\n\nVexlor-Editor: ${userId ?? 'app'}\n${await coAuthor(tx, userId)}`,
      authorName: APP_AUTHOR.name,
      authorEmail: APP_AUTHOR.email,
      changes: [{ path: row.path, content }],
    });
  }
  await tx.query(
    `update public.yjs_doc set base_blob_sha = $2, checkpoint_state = 'idle', checkpoint_operation_id = null,
       pending_blob_sha = null, updated_at = now() where id = $1`, [row.id, sha]);
  await tx.query(`select realtime.send($1::jsonb, 'doc-committed', $2, true)`, [
    JSON.stringify({ path: row.path, sha, markdown: text }), `doc-durable:${row.id}`]);
  return sha;
}

export type CheckpointOutcome = 'unchanged' | 'committed' | 'fast-forward' | 'attention' | 'skipped';

/** One checkpoint of a document, inside the caller's (service) transaction. */
export async function checkpoint(tx: Tx, docId: string, userId: string | null): Promise<CheckpointOutcome> {
  const row = await readDurable(tx, docId, true);
  // Canvases keep their own file form.
  if (!row) return (await checkpointCanvas(tx, docId, userId)) === 'conflict' ? 'attention' : 'skipped';
  if (row.deleted_at !== null || row.legacy || row.checkpoint_state === 'attention') return 'skipped';
  const doc = await loadDoc(tx, row);
  try {
    const text = textOf(doc);
    const git = await gitVersion(tx, row);
    const baseText = await blobText(tx, row.project_id, row.base_blob_sha);
    let outcome: CheckpointOutcome;
    if (git.sha === row.base_blob_sha) {
      if (text === baseText) outcome = 'unchanged';
      else {
        await commitText(tx, row, text, userId, git);
        outcome = 'committed';
      }
    } else if (text === baseText || text === git.text) {
      // Git moved while the shared text stayed at the base: the shared text follows git.
      const update = replaceTextUpdate(doc, git.text);
      if (update) await appendServerUpdate(tx, row.id, update);
      await tx.query(`update public.yjs_doc set base_blob_sha = $2, updated_at = now() where id = $1`, [row.id, git.sha]);
      outcome = 'fast-forward';
    } else {
      await tx.query(
        `update public.yjs_doc set checkpoint_state = 'attention', checkpoint_operation_id = gen_random_uuid(),
           pending_blob_sha = base_blob_sha, updated_at = now() where id = $1`, [row.id]);
      outcome = 'attention';
    }
    await foldIfDue(tx, row.id);
    return outcome;
  } finally {
    doc.destroy();
  }
}

/**
 * Runs queued checkpoints one at a time while the cloud runs. `kick` is called by the queue's
 * notification; `idle` resolves once everything queued so far is done; `stop` waits for the
 * running checkpoint and stops listening.
 */
export class CheckpointWorker {
  private running: Promise<void> | null = null;
  private again = false;
  private stopped = false;
  private unlisten: (() => Promise<void>) | null = null;
  /** Wakes the worker when the earliest request asked for a later time falls due. */
  private dueTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private db: Db) {}

  async start(): Promise<void> {
    this.unlisten = await this.db.listen(CHECKPOINT_CHANNEL, () => void this.kick());
    void this.kick();
  }

  kick(): Promise<void> {
    if (this.stopped) return Promise.resolve();
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = (async () => {
      do {
        this.again = false;
        try {
          await this.drain();
        } catch (e) {
          // The queue itself could not be read (the database closing): the next request tries again.
          if (!this.stopped) console.error('[local-cloud] checkpoint queue failed:', e);
        }
      } while (this.again && !this.stopped);
    })().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async drain(): Promise<void> {
    while (!this.stopped) {
      const next = await this.db.query<{ yjs_doc_id: string; requested_by: string | null; requested_at: string }>(
        `select yjs_doc_id, requested_by, requested_at::text from public.yjs_doc_checkpoint_request
         where requested_at <= now() order by requested_at, yjs_doc_id limit 1`);
      const request = next.rows[0];
      if (!request) {
        await this.wakeForLater();
        return;
      }
      try {
        await asCaller(this.db, SERVICE, async (tx) => {
          await checkpoint(tx, request.yjs_doc_id, request.requested_by);
          await tx.query(`delete from public.yjs_doc_checkpoint_request where yjs_doc_id = $1 and requested_at = $2::timestamptz`,
            [request.yjs_doc_id, request.requested_at]);
        });
      } catch (e) {
        console.error('[local-cloud] checkpoint failed:', e);
        await this.db.query(`delete from public.yjs_doc_checkpoint_request where yjs_doc_id = $1 and requested_at = $2::timestamptz`,
          [request.yjs_doc_id, request.requested_at]);
      }
    }
  }

  private async wakeForLater(): Promise<void> {
    const later = await this.db.query<{ ms: number | null }>(
      `select ceil(extract(epoch from (min(requested_at) - now())) * 1000)::int as ms from public.yjs_doc_checkpoint_request`);
    const ms = later.rows[0]?.ms;
    if (this.dueTimer) clearTimeout(this.dueTimer);
    this.dueTimer = null;
    if (ms === null || ms === undefined || this.stopped) return;
    this.dueTimer = setTimeout(() => {
      this.dueTimer = null;
      void this.kick();
    }, Math.max(ms, 1));
  }

  /** Resolves once the requests queued so far have been handled. */
  async idle(): Promise<void> {
    while (this.running) await this.running;
    const left = await this.db.query<{ n: number }>(
      `select count(*)::int as n from public.yjs_doc_checkpoint_request where requested_at <= now()`);
    if (left.rows[0].n && !this.stopped) {
      await this.kick();
      return this.idle();
    }
  }

  async stop(): Promise<void> {
    this.stopped = true;
    if (this.dueTimer) clearTimeout(this.dueTimer);
    this.dueTimer = null;
    await this.unlisten?.();
    this.unlisten = null;
    while (this.running) await this.running;
  }
}
