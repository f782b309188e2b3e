import { BytesAnswer, FunctionError, RawAnswer, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import { mergeText } from '../docs/merge.js';
import {
  APP_AUTHOR,
  checkDocPath,
  checkFolder,
  commitChanges,
  FOLDER_MARKER,
  gitBlobSha,
  isMarkdownPath,
  isAcceptableNewName,
  isTextMime,
  MAX_ATTACHMENT_BYTES,
  mimeOf,
  readObject,
  titleOf,
  toHex,
  type Change,
} from '../docs/store.js';

// `document`: reads and writes of the files under docs/ of a project's docs repository. Reads are
// GETs with a query, writes PUT or DELETE with a JSON body, `ensure_blob` a POST with an action.
// The caller must see the repository's project; writes run with the service's rights once checked,
// and each becomes one commit of the version store.

const CONFLICT = 'document was updated by someone else; reload and retry';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const LFS_POINTER = 'version https://git-lfs.github.com/spec/v1';

interface Repo {
  id: string;
  projectId: string;
  workspaceId: string;
}

interface DocRow {
  path: string;
  title: string;
  body: string;
  git_blob_sha: string;
}

function uuidArg(value: unknown, name: string): string {
  if (typeof value !== 'string' || !UUID.test(value)) throw new FunctionError(400, `${name} must be a UUID`);
  return value;
}

function optionalString(args: Record<string, unknown>, name: string): string | undefined {
  const value = args[name];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') throw new FunctionError(400, `${name} must be a string`);
  return value;
}

/** A path a write gives a new name: it must not hold a bidirectional control character. */
function newNameArg(path: string): string {
  if (!isAcceptableNewName(path)) throw new FunctionError(400, `name must not contain bidirectional control characters: ${JSON.stringify(path)}`);
  return path;
}

function docPathArg(value: unknown, kinds: 'markdown' | 'attachment' | 'any'): string {
  const path = checkDocPath(value, kinds);
  if (path === null) {
    const what = kinds === 'markdown' ? 'markdown document' : kinds === 'attachment' ? 'attachment' : 'document';
    throw new FunctionError(400, `invalid ${what} path: ${typeof value === 'string' ? value : ''}`);
  }
  return path;
}

/** The repository, when the caller sees its project; a repository outside any project counts as missing. */
async function repositoryFor(ctx: FunctionContext, repositoryId: unknown): Promise<Repo> {
  const id = uuidArg(repositoryId, 'repositoryId');
  const res = await ctx.asUser((tx) =>
    tx.query<{ id: string; project_id: string | null; workspace_id: string; visible: boolean }>(
      `select r.id, r.project_id, r.workspace_id, private.can_see_project(r.project_id) as visible
       from public.repository r where r.id = $1`, [id]));
  const row = res.rows[0];
  if (!row || !row.project_id || !row.visible) throw new FunctionError(404, 'repository not found');
  return { id: row.id, projectId: row.project_id, workspaceId: row.workspace_id };
}

function checkExpectedUser(ctx: FunctionContext, args: Record<string, unknown>): void {
  const expected = optionalString(args, 'expectedUserId');
  if (expected && expected !== ctx.userId) throw new FunctionError(403, 'signed-in account does not match the expected user');
}

async function currentDoc(tx: Tx, repositoryId: string, path: string): Promise<DocRow | null> {
  const res = await tx.query<DocRow>(
    `select path, title, body, git_blob_sha from public.document where repository_id = $1 and path = $2`, [repositoryId, path]);
  return res.rows[0] ?? null;
}

async function liveIdentity(tx: Tx, repositoryId: string, path: string): Promise<string | null> {
  const res = await tx.query<{ id: string }>(
    `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [repositoryId, path]);
  return res.rows[0]?.id ?? null;
}

/** The path an identity names now; a missing or deleted identity is a conflict. */
async function identityPath(tx: Tx, repo: Repo, identityId: string | undefined, path: string): Promise<string> {
  if (!identityId) return path;
  uuidArg(identityId, 'identityId');
  const res = await tx.query<{ path: string; deleted_at: string | null }>(
    `select path, deleted_at from public.document_identity where id = $1 and repository_id = $2`, [identityId, repo.id]);
  const row = res.rows[0];
  if (!row || row.deleted_at !== null) throw new FunctionError(409, CONFLICT);
  return row.path;
}

/** Optimistic concurrency: a given `sha` must be the current blob id ("" meaning "no file yet"). */
function checkSha(given: string | undefined, current: DocRow | null): void {
  if (given === undefined) return;
  if (given === '' ? current !== null : current?.git_blob_sha !== given) throw new FunctionError(409, CONFLICT);
}

/** The co-author line of the caller, for the commits of the app's writes. */
async function coAuthorLine(ctx: FunctionContext): Promise<string> {
  const res = await ctx.asService((tx) =>
    tx.query<{ name: string; email: string }>(
      `select coalesce(nullif(display_name, ''), account_name) as name, coalesce(email, '') as email
       from public.users where id = $1`, [ctx.userId]));
  const user = res.rows[0] ?? { name: 'Unknown', email: '' };
  return `Co-authored-by: ${user.name} <${user.email}>`;
}

/** A checked write: the caller, the repository and the commit trailer. */
interface Write {
  ctx: FunctionContext;
  repo: Repo;
  coAuthor: string;
}

function commit(w: Write, tx: Tx, subject: string, changes: Change[], moves?: Array<{ fromPath: string; toPath: string }>) {
  return commitChanges(tx, {
    projectId: w.repo.projectId,
    repositoryId: w.repo.id,
    message: `${subject}\n\nVexlor-Editor: app\n${w.coAuthor}`,
    authorName: APP_AUTHOR.name,
    authorEmail: APP_AUTHOR.email,
    changes,
    moves,
  });
}

function decodeBase64(text: unknown): Uint8Array {
  const invalid = () => new FunctionError(400, 'contentBase64 is not standard base64');
  if (typeof text !== 'string' || text.length % 4 !== 0 || !BASE64.test(text)) throw invalid();
  // Checked before decoding: the decoded size follows from the length.
  const size = (text.length / 4) * 3 - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0);
  if (size > MAX_ATTACHMENT_BYTES) throw new FunctionError(400, 'attachment is larger than 25 MiB');
  const bytes = Buffer.from(text, 'base64');
  // Only the canonical form: padding where due and no stray bits in the last character.
  if (bytes.toString('base64') !== text) throw invalid();
  return new Uint8Array(bytes);
}

function decodeText(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Writes

async function putMarkdown(w: Write, args: Record<string, unknown>) {
  const { ctx, repo } = w;
  const requested = docPathArg(args.path, 'markdown');
  if (typeof args.markdown !== 'string') throw new FunctionError(400, 'markdown must be a string');
  const markdown = args.markdown;
  const sha = optionalString(args, 'sha');
  if (!sha) newNameArg(requested);
  const identityId = optionalString(args, 'identityId');
  return ctx.asService(async (tx) => {
    const path = await identityPath(tx, repo, identityId, requested);
    const current = await currentDoc(tx, repo.id, path);
    checkSha(sha, current);
    const content = new TextEncoder().encode(markdown);
    const blob = gitBlobSha(content);
    if (current?.git_blob_sha !== blob) {
      await commit(w, tx, `${current ? 'Update' : 'Create'} ${path}`, [{ path, content }]);
    }
    return { path, sha: blob, identityId: (await liveIdentity(tx, repo.id, path)) ?? undefined };
  });
}

async function putAttachment(w: Write, args: Record<string, unknown>) {
  const { ctx, repo } = w;
  const requested = docPathArg(args.path, 'attachment');
  const content = decodeBase64(args.contentBase64);
  const sha = optionalString(args, 'sha');
  if (!sha) newNameArg(requested);
  const baseSha = optionalString(args, 'baseSha');
  const identityId = optionalString(args, 'identityId');
  return ctx.asService(async (tx) => {
    const path = await identityPath(tx, repo, identityId, requested);
    const current = await currentDoc(tx, repo.id, path);
    let merged: string | null = null;
    let toWrite = content;
    try {
      checkSha(sha, current);
    } catch (conflict) {
      if (!current) throw conflict;
      const textual = isTextMime(mimeOf(path));
      const ours = textual ? decodeText(content) : null;
      const theirsBytes = await readObject(tx, repo.projectId, current.git_blob_sha);
      const theirs = textual && theirsBytes ? decodeText(theirsBytes) : null;
      const baseBytes = baseSha ? await readObject(tx, repo.projectId, baseSha) : null;
      const base = textual && baseBytes ? decodeText(baseBytes) : null;
      merged = ours !== null && theirs !== null && base !== null ? mergeText(base, ours, theirs) : null;
      if (merged === null) {
        const binary = ours === null || theirs === null;
        throw new FunctionError(409, CONFLICT, { currentSha: current.git_blob_sha, ours: binary ? null : ours, theirs: binary ? null : theirs });
      }
      toWrite = new TextEncoder().encode(merged);
    }
    const blob = gitBlobSha(toWrite);
    if (current?.git_blob_sha !== blob) {
      await commit(w, tx, `${current ? 'Update' : 'Add'} ${path}`, [{ path, content: toWrite }]);
    }
    return {
      path,
      sha: blob,
      merged: merged !== null,
      content: merged,
      identityId: (await liveIdentity(tx, repo.id, path)) ?? undefined,
    };
  });
}

async function move(w: Write, spec: Record<string, unknown>) {
  const { ctx, repo } = w;
  const fromPath = docPathArg(spec.fromPath, 'any');
  const toPath = newNameArg(docPathArg(spec.toPath, 'any'));
  const operationId = optionalString(spec, 'operationId');
  return ctx.asService(async (tx) => {
    if (operationId) {
      const done = await tx.query<{ from_path: string; to_path: string; sha: string; user_id: string }>(
        `select from_path, to_path, sha, user_id from public.doc_move_operation where repository_id = $1 and operation_id = $2`,
        [repo.id, operationId]);
      const row = done.rows[0];
      if (row) {
        if (row.from_path !== fromPath || row.to_path !== toPath || row.user_id !== ctx.userId) {
          throw new FunctionError(409, 'operationId was used for another move');
        }
        return { path: row.to_path, sha: row.sha };
      }
    }
    const source = await currentDoc(tx, repo.id, fromPath);
    if (!source) throw new FunctionError(404, `file not found: ${fromPath}`);
    if (fromPath === toPath) return { path: toPath, sha: source.git_blob_sha };
    if (await currentDoc(tx, repo.id, toPath)) throw new FunctionError(409, `destination already exists: ${toPath}`);
    const content = await readObject(tx, repo.projectId, source.git_blob_sha);
    if (!content) throw new Error(`blob ${source.git_blob_sha} of ${fromPath} is missing`);
    await commit(w, tx, `Move ${fromPath} to ${toPath}`, [{ path: fromPath, content: null }, { path: toPath, content }], [
      { fromPath, toPath },
    ]);
    if (operationId) {
      await tx.query(
        `insert into public.doc_move_operation (repository_id, operation_id, user_id, from_path, to_path, sha)
         values ($1, $2, $3, $4, $5, $6)`, [repo.id, operationId, ctx.userId, fromPath, toPath, source.git_blob_sha]);
    }
    return { path: toPath, sha: source.git_blob_sha };
  });
}

function folderMarkerOf(spec: Record<string, unknown>): string {
  const folder = checkFolder(spec.path);
  if (folder === null) throw new FunctionError(400, `invalid folder path: ${typeof spec.path === 'string' ? spec.path : ''}`);
  return `docs/${folder}/${FOLDER_MARKER}`;
}

async function putFolder(w: Write, spec: Record<string, unknown>) {
  const { ctx, repo } = w;
  const marker = newNameArg(folderMarkerOf(spec));
  const empty = new Uint8Array();
  return ctx.asService(async (tx) => {
    if (!(await currentDoc(tx, repo.id, marker))) {
      await commit(w, tx, `Create folder ${marker.slice(0, -FOLDER_MARKER.length - 1)}`, [{ path: marker, content: empty }]);
    }
    return { path: marker, sha: gitBlobSha(empty) };
  });
}

async function deleteFolder(w: Write, spec: Record<string, unknown>) {
  const { ctx, repo } = w;
  const marker = folderMarkerOf(spec);
  return ctx.asService(async (tx) => {
    // Like the vault command: only the marker goes; files inside the folder stay.
    if (await currentDoc(tx, repo.id, marker)) {
      await commit(w, tx, `Delete folder ${marker.slice(0, -FOLDER_MARKER.length - 1)}`, [{ path: marker, content: null }]);
    }
    return { path: marker };
  });
}

async function deleteDocument(w: Write, args: Record<string, unknown>) {
  const { ctx, repo } = w;
  const requested = docPathArg(args.path, 'any');
  const sha = optionalString(args, 'sha');
  if (sha === undefined || sha === '') throw new FunctionError(400, 'sha is required');
  const identityId = optionalString(args, 'identityId');
  return ctx.asService(async (tx) => {
    const path = await identityPath(tx, repo, identityId, requested);
    const current = await currentDoc(tx, repo.id, path);
    if (!current) throw new FunctionError(404, `file not found: ${path}`);
    checkSha(sha, current);
    await commit(w, tx, `Delete ${path}`, [{ path, content: null }]);
    return { path };
  });
}

// ---------------------------------------------------------------------------
// Reads

function snapshot(repo: Repo, path: string, body: string, sha: string) {
  return { repositoryId: repo.id, path, title: titleOf(path, body), markdown: body, sha };
}

async function readCurrent(ctx: FunctionContext, repo: Repo, path: string) {
  const doc = await ctx.asUser((tx) => currentDoc(tx, repo.id, path));
  if (!doc) throw new FunctionError(404, 'document not found');
  return new RawAnswer({ document: snapshot(repo, path, doc.body, doc.git_blob_sha) });
}

async function readHistory(ctx: FunctionContext, repo: Repo, path: string) {
  const res = await ctx.asUser((tx) =>
    tx.query<{ sha: string; message: string; authorName: string; authorDate: string }>(
      `select c.sha, c.message, c.author_name as "authorName",
              to_char(c.authored_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') as "authorDate"
       from public.doc_commit_change ch
       join public.doc_commit c on c.repository_id = ch.repository_id and c.sha = ch.commit_sha
       where ch.repository_id = $1 and ch.path = $2 order by c.seq desc`, [repo.id, path]));
  if (!res.rows.length) throw new FunctionError(404, 'document not found');
  return new RawAnswer({ commits: res.rows });
}

async function readAtRef(ctx: FunctionContext, repo: Repo, path: string, ref: string) {
  const found = await ctx.asUser(async (tx) => {
    const res = await tx.query<{ blob_sha: string | null }>(
      `select ch.blob_sha from public.doc_commit_change ch
       join public.doc_commit c on c.repository_id = ch.repository_id and c.sha = ch.commit_sha
       where ch.repository_id = $1 and ch.path = $2
         and c.seq <= (select seq from public.doc_commit where repository_id = $1 and sha = $3)
       order by c.seq desc limit 1`, [repo.id, path, ref]);
    const blob = res.rows[0]?.blob_sha;
    return blob ? readObject(tx, repo.projectId, blob) : null;
  });
  if (!found) throw new FunctionError(404, 'document not found at this commit');
  const body = isMarkdownPath(path) ? new TextDecoder().decode(found) : '';
  return new RawAnswer({ document: snapshot(repo, path, body, ref) });
}

/**
 * Takes in a file as the git host has it when this store never held that version at that path: a
 * vault pushes straight to the git host, and the store follows the host as it follows the provider.
 * A version the store already had (an older one, or the one it wrote) is left alone, so the app's
 * own newer writes are never undone by a host that has not seen them.
 */
async function followHost(ctx: FunctionContext, repo: Repo, path: string): Promise<void> {
  const host = ctx.standins.gitHost;
  if (!host) return;
  const hosted = await ctx.asService((tx) =>
    tx.query<{ owner: string | null; name: string; default_branch: string }>(
      `select owner, name, default_branch from public.repository where id = $1`, [repo.id]));
  const row = hosted.rows[0];
  if (!row?.owner) return;
  const file = await host.readFile({ owner: row.owner, name: row.name, defaultBranch: row.default_branch }, path).catch(() => null);
  if (!file || file.content.length > MAX_ATTACHMENT_BYTES) return;
  await ctx.asService(async (tx) => {
    const known = await tx.query(
      `select 1 from public.doc_commit_change where repository_id = $1 and path = $2 and blob_sha = $3 limit 1`,
      [repo.id, path, file.sha]);
    if (known.rows.length) return;
    await commitChanges(tx, {
      projectId: repo.projectId,
      repositoryId: repo.id,
      message: `Update ${path} from ${row.owner}/${row.name}`,
      authorName: file.authorName || APP_AUTHOR.name,
      authorEmail: file.authorEmail || APP_AUTHOR.email,
      date: file.authoredAt,
      changes: [{ path, content: file.content }],
    });
  });
}

async function shareIdentity(ctx: FunctionContext, query: URLSearchParams) {
  const repo = await repositoryFor(ctx, query.get('repositoryId'));
  const path = docPathArg(query.get('path'), 'any');
  await followHost(ctx, repo, path);
  const id = await ctx.asUser((tx) => liveIdentity(tx, repo.id, path));
  if (!id) throw new FunctionError(404, 'document not found');
  return new RawAnswer({ id });
}

async function readByIdentity(ctx: FunctionContext, identityId: string, download: boolean) {
  uuidArg(identityId, 'identityId');
  const named = await ctx.asUser((tx) =>
    tx.query<{ repository_id: string; path: string }>(
      `select repository_id, path from public.document_identity where id = $1 and deleted_at is null`, [identityId]));
  const target = named.rows[0];
  if (target) await followHost(ctx, await repositoryFor(ctx, target.repository_id), target.path);
  const found = await ctx.asUser(async (tx) => {
    const res = await tx.query<{ repository_id: string; project_id: string; workspace_id: string; path: string } & DocRow>(
      `select i.repository_id, i.project_id, r.workspace_id, d.path, d.title, d.body, d.git_blob_sha
       from public.document_identity i
       join public.repository r on r.id = i.repository_id
       join public.document d on d.repository_id = i.repository_id and d.path = i.path
       where i.id = $1 and i.deleted_at is null`, [identityId]);
    const row = res.rows[0];
    if (!row) return null;
    const size = await tx.query<{ size: string }>(
      `select size from public.doc_blob where project_id = $1 and sha = $2`, [row.project_id, row.git_blob_sha]);
    return { row, size: Number(size.rows[0]?.size ?? 0) };
  });
  if (!found) throw new FunctionError(404, 'document not found');
  const { row, size } = found;
  const markdown = isMarkdownPath(row.path);
  if (!download && isCanvasFile(row.path)) {
    // A canvas is read as its last checkpoint: the file form the canvas service last wrote to Git.
    // A file written over it through the documents area is a conflict still under review, not the canvas.
    const checkpoint = await ctx.asUser((tx) => lastCheckpoint(tx, row.repository_id, row.project_id, row.path, row.git_blob_sha));
    if (!checkpoint) throw new FunctionError(404, 'document not found');
    return new RawAnswer({
      document: {
        repositoryId: row.repository_id,
        projectId: row.project_id,
        workspaceId: row.workspace_id,
        path: row.path,
        title: row.title || titleOf(row.path, row.body),
        sha: checkpoint.sha,
        kind: 'canvas',
        canvas: checkpoint.text,
      },
    });
  }
  if (download) {
    if (size > MAX_ATTACHMENT_BYTES) throw new FunctionError(413, 'document is too large to download', { size });
    const bytes = markdown ? new TextEncoder().encode(row.body) : await ctx.asUser((tx) => readObject(tx, row.project_id, row.git_blob_sha));
    if (!bytes) throw new FunctionError(404, 'document not found');
    return new BytesAnswer(bytes, 'application/octet-stream');
  }
  const base = {
    repositoryId: row.repository_id,
    projectId: row.project_id,
    workspaceId: row.workspace_id,
    path: row.path,
    title: row.title || titleOf(row.path, row.body),
    sha: row.git_blob_sha,
  };
  return new RawAnswer({
    document: markdown ? { ...base, kind: 'markdown', markdown: row.body } : { ...base, kind: 'attachment', mime: mimeOf(row.path) },
  });
}

const isCanvasFile = (path: string) => /\.canvas$/i.test(path);

/**
 * The JSON text of a canvas's last checkpoint: the blob its live canvas was last in step with, or,
 * for a canvas file no canvas has been opened from yet, the file itself.
 */
async function lastCheckpoint(tx: Tx, repositoryId: string, projectId: string, path: string, fileSha: string): Promise<{ sha: string; text: string } | null> {
  const live = await tx.query<{ base_blob_sha: string | null }>(
    `select base_blob_sha from public.yjs_doc
     where repository_id = $1 and path = $2 and content_kind = 'canvas' and deleted_at is null and not legacy`, [repositoryId, path]);
  const sha = live.rows[0]?.base_blob_sha ?? fileSha;
  const bytes = await readObject(tx, projectId, sha);
  return bytes ? { sha, text: new TextDecoder().decode(bytes) } : null;
}

async function handleGet(ctx: FunctionContext) {
  const q = ctx.query;
  if (q.get('action') === 'share_identity') return shareIdentity(ctx, q);
  const identityId = q.get('identityId');
  if (identityId !== null) return readByIdentity(ctx, identityId, q.get('download') === '1');
  const repo = await repositoryFor(ctx, q.get('repositoryId'));
  const path = docPathArg(q.get('path'), 'any');
  if (q.get('history') === '1') return readHistory(ctx, repo, path);
  const ref = q.get('ref');
  if (ref !== null) {
    if (!/^[0-9a-f]{40}$/.test(ref)) throw new FunctionError(400, 'ref must be a commit id');
    return readAtRef(ctx, repo, path, ref);
  }
  return readCurrent(ctx, repo, path);
}

function objectArg(value: unknown, name: string): Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new FunctionError(400, `${name} must be an object`);
  return value as Record<string, unknown>;
}

const dispatch: ActionHandler = async (args, ctx) => {
  if (ctx.method === 'GET') return handleGet(ctx);
  if (ctx.method !== 'PUT' && ctx.method !== 'DELETE') throw new FunctionError(405, `method not allowed: ${ctx.method}`);
  checkExpectedUser(ctx, args);
  const w: Write = { ctx, repo: await repositoryFor(ctx, args.repositoryId), coAuthor: await coAuthorLine(ctx) };
  if (ctx.method === 'PUT') {
    if (args.move !== undefined) return move(w, objectArg(args.move, 'move'));
    if (args.folder !== undefined) return putFolder(w, objectArg(args.folder, 'folder'));
    if (args.contentBase64 !== undefined) return putAttachment(w, args);
    return putMarkdown(w, args);
  }
  if (args.folder !== undefined) return deleteFolder(w, objectArg(args.folder, 'folder'));
  return deleteDocument(w, args);
};

/** Copies an attachment blob from the version store to the storage bucket, once. */
const ensureBlob: ActionHandler = async (args, ctx) => {
  if (ctx.method !== 'POST') throw new FunctionError(405, `method not allowed: ${ctx.method}`);
  const repo = await repositoryFor(ctx, args.repositoryId);
  const path = docPathArg(args.path, 'attachment');
  const sha = args.sha;
  if (typeof sha !== 'string' || !/^[0-9a-f]{40}$/.test(sha)) throw new FunctionError(400, 'sha must be a git blob id');
  const meta = await ctx.asUser((tx) =>
    tx.query<{ size: string }>(`select size from public.doc_blob where project_id = $1 and sha = $2`, [repo.projectId, sha]));
  const row = meta.rows[0];
  if (!row) throw new FunctionError(404, 'blob not found');
  const size = Number(row.size);
  if (size > MAX_ATTACHMENT_BYTES) throw new FunctionError(413, 'document attachment is too large to mirror', { size });
  const key = `${repo.projectId}/${sha}`;
  return ctx.asService(async (tx) => {
    const bytes = await readObject(tx, repo.projectId, sha);
    if (!bytes) throw new FunctionError(404, 'blob not found');
    if (new TextDecoder().decode(bytes.subarray(0, LFS_POINTER.length)) === LFS_POINTER) {
      throw new FunctionError(422, 'document attachment is a Git LFS pointer');
    }
    // Equal bytes may sit at paths of different kinds: the mirror takes the type of the path asked for.
    await tx.query(
      `insert into storage.objects (bucket_id, name, content_type, data) values ('docs-blobs', $1, $2, decode($3, 'hex'))
       on conflict (bucket_id, name) do update set content_type = excluded.content_type`, [key, mimeOf(path), toHex(bytes)]);
    return { path: key, size };
  });
};

export const documentFunction: EdgeFunction = {
  actions: { ensure_blob: ensureBlob },
  fallback: dispatch,
};
