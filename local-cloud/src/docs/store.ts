import { createHash } from 'node:crypto';
import type { Tx } from '../db.js';

// The version store of cloud documents: blobs by git blob id, commits in order, and the current
// version of each file in `public.document`. Every change of a docs repository is one commit here.

/** The attachment extensions the vault commands accept, lower case. */
export const ATTACHMENT_MIME: Readonly<Record<string, string>> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  svg: 'image/svg+xml', avif: 'image/avif', bmp: 'image/bmp', ico: 'image/x-icon', pdf: 'application/pdf',
  txt: 'text/plain', log: 'text/plain', json: 'application/json', yaml: 'application/yaml', yml: 'application/yaml',
  xml: 'application/xml', css: 'text/css', js: 'text/javascript', mjs: 'text/javascript', cjs: 'text/javascript',
  ts: 'text/plain', tsx: 'text/plain', jsx: 'text/plain', py: 'text/x-python', rb: 'text/x-ruby', go: 'text/x-go',
  rs: 'text/x-rust', java: 'text/x-java-source', kt: 'text/x-kotlin', swift: 'text/x-swift', c: 'text/x-c',
  h: 'text/x-c', cpp: 'text/x-c++', hpp: 'text/x-c++', cs: 'text/x-csharp', php: 'text/x-php',
  sh: 'text/x-shellscript', sql: 'application/sql', toml: 'text/plain', ini: 'text/plain', conf: 'text/plain',
  diff: 'text/x-diff', patch: 'text/x-diff', html: 'text/html', htm: 'text/html', csv: 'text/csv',
  tsv: 'text/tab-separated-values', mp3: 'audio/mpeg', wav: 'audio/wav', m4a: 'audio/mp4', ogg: 'audio/ogg',
  flac: 'audio/flac', aac: 'audio/aac', mp4: 'video/mp4', webm: 'video/webm', mov: 'video/quicktime',
  m4v: 'video/x-m4v', avi: 'video/x-msvideo',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', doc: 'application/msword',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', xls: 'application/vnd.ms-excel',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation', ppt: 'application/vnd.ms-powerpoint',
  zip: 'application/zip', gz: 'application/gzip', tgz: 'application/gzip', tar: 'application/x-tar',
  '7z': 'application/x-7z-compressed', rar: 'application/vnd.rar', canvas: 'application/json',
};

/** The author of the commits the app makes; the people who made the change are co-authors. */
export const APP_AUTHOR = { name: 'Vexlor', email: 'app@vexlor.local' };

/** The co-author trailer of a user's change (the app itself when there is no user). */
export async function coAuthor(tx: Tx, userId: string | null): Promise<string> {
  if (!userId) return `Co-authored-by: ${APP_AUTHOR.name} <${APP_AUTHOR.email}>`;
  const res = await tx.query<{ name: string; email: string }>(
    `select coalesce(nullif(display_name, ''), account_name) as name, coalesce(email, '') as email
     from public.users where id = $1`, [userId]);
  const user = res.rows[0] ?? { name: 'Unknown', email: '' };
  return `Co-authored-by: ${user.name} <${user.email}>`;
}

/** Attachments whose stale edits may be merged line by line. */
const TEXT_MIME = /^(text\/|application\/(json|yaml|xml|sql))/;

export const FOLDER_MARKER = '.gitkeep';
/** Largest attachment a write accepts, and largest blob mirrored to storage: 25 MiB. */
export const MAX_ATTACHMENT_BYTES = 25 * 1024 * 1024;

/** git's id of a blob: SHA-1 of "blob {size}\0" and the bytes. */
export function gitBlobSha(bytes: Uint8Array): string {
  return createHash('sha1').update(`blob ${bytes.length}\0`).update(bytes).digest('hex');
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function extensionOf(path: string): string | null {
  const name = lastSegment(path);
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

export const isMarkdownPath = (path: string) => /\.md$/i.test(path);
export const isFolderMarker = (path: string) => lastSegment(path) === FOLDER_MARKER;

/** The type of a file name's kind, or null when its extension is not a known kind. */
export function knownMimeOf(path: string): string | null {
  const ext = extensionOf(path);
  return ext !== null && Object.hasOwn(ATTACHMENT_MIME, ext) ? ATTACHMENT_MIME[ext] : null;
}

export function mimeOf(path: string): string {
  return knownMimeOf(path) ?? 'application/octet-stream';
}

export const isTextMime = (mime: string) => TEXT_MIME.test(mime);

/** Characters that reorder how a name reads (embeddings, overrides, isolates and marks). */
const BIDI_CONTROL = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

/** Whether a name may be given to a new file, document or folder: no bidirectional control in it. */
export const isAcceptableNewName = (path: string) => !BIDI_CONTROL.test(path);

/**
 * A repository path the vault commands would take: not empty, no backslash, no leading "/", no
 * control character; empty segments dropped; no segment that begins with "." or holds ":". The
 * checked path (segments joined), or null.
 */
export function checkRelativePath(path: unknown): string | null {
  if (typeof path !== 'string' || path === '' || path.includes('\\') || path.startsWith('/')) return null;
  if (/[\u0000-\u001f\u007f-\u009f]/.test(path)) return null;
  const segments = path.split('/').filter((s) => s !== '');
  if (segments.some((s) => s.startsWith('.') || s.includes(':'))) return null;
  return segments.join('/');
}

/** A file path under docs/: a Markdown document or an allowed attachment. */
export function checkDocPath(path: unknown, kinds: 'markdown' | 'attachment' | 'any' = 'any'): string | null {
  const checked = checkRelativePath(path);
  if (checked === null || !checked.startsWith('docs/') || checked.split('/').length < 2) return null;
  const markdown = isMarkdownPath(checked);
  const attachment = !markdown && extensionOf(checked) !== null && Object.hasOwn(ATTACHMENT_MIME, extensionOf(checked)!);
  if (kinds === 'markdown') return markdown ? checked : null;
  if (kinds === 'attachment') return attachment ? checked : null;
  return markdown || attachment ? checked : null;
}

/** A folder given relative to docs/, checked like a path; null when invalid. */
export function checkFolder(path: unknown): string | null {
  if (typeof path !== 'string' || path.endsWith('/')) return null;
  const checked = checkRelativePath(path);
  return checked !== null && checked === path ? checked : null;
}

const H1 = /^#\s+(.+?)\s*#*\s*$/;

/** The title rule of the app: the first non-empty line when it is an H1, else the file name without ".md". */
export function titleOf(path: string, body: string): string {
  const name = lastSegment(path);
  if (!isMarkdownPath(path)) return isFolderMarker(path) ? '' : name;
  const line = body.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== '');
  const heading = line === undefined ? null : H1.exec(line);
  return heading ? heading[1].trim() : name.replace(/\.md$/, '');
}

export interface Change {
  path: string;
  /** The new content, or null to delete the file. */
  content: Uint8Array | null;
}

export interface CommitInput {
  projectId: string;
  repositoryId: string;
  message: string;
  authorName: string;
  authorEmail: string;
  /** Defaults to now. */
  date?: Date;
  changes: Change[];
  /** Files whose identity moves with them (the source is among the deletions). */
  moves?: Array<{ fromPath: string; toPath: string }>;
}

export interface CommitResult {
  sha: string;
  blobs: Map<string, string>;
}

/** Stores the blobs, records one commit and brings `document` and the identities up to date. */
export async function commitChanges(tx: Tx, input: CommitInput): Promise<CommitResult> {
  const date = input.date ?? new Date();
  const blobs = new Map<string, string>();
  for (const change of input.changes) {
    if (!change.content) continue;
    const sha = gitBlobSha(change.content);
    blobs.set(change.path, sha);
    await tx.query(
      `insert into public.doc_object (project_id, sha, content) values ($1, $2, decode($3, 'hex')) on conflict do nothing`,
      [input.projectId, sha, toHex(change.content)]);
    if (!isMarkdownPath(change.path)) {
      await tx.query(
        `insert into public.doc_blob (project_id, sha, size, mime) values ($1, $2, $3, $4) on conflict do nothing`,
        [input.projectId, sha, change.content.length, mimeOf(change.path)]);
    }
  }
  const parent = await tx.query<{ sha: string }>(
    `select sha from public.doc_commit where repository_id = $1 order by seq desc limit 1`, [input.repositoryId]);
  const parentSha = parent.rows[0]?.sha ?? null;
  const tree = createHash('sha1')
    .update(JSON.stringify(input.changes.map((c) => [c.path, c.content ? blobs.get(c.path) : null])))
    .digest('hex');
  const stamp = `${Math.floor(date.getTime() / 1000)} +0000`;
  const text = [
    `tree ${tree}`,
    ...(parentSha ? [`parent ${parentSha}`] : []),
    `author ${input.authorName} <${input.authorEmail}> ${stamp}`,
    `committer ${input.authorName} <${input.authorEmail}> ${stamp}`,
    '',
    input.message,
  ].join('\n');
  const body = Buffer.from(text, 'utf8');
  const sha = createHash('sha1').update(`commit ${body.length}\0`).update(body).digest('hex');
  await tx.query(
    `insert into public.doc_commit (repository_id, project_id, sha, parent_sha, message, author_name, author_email, authored_at)
     values ($1, $2, $3, $4, $5, $6, $7, $8)`,
    [input.repositoryId, input.projectId, sha, parentSha, input.message, input.authorName, input.authorEmail, date.toISOString()]);

  for (const move of input.moves ?? []) {
    await tx.query(
      `update public.document_identity set path = $3 where repository_id = $1 and path = $2 and deleted_at is null`,
      [input.repositoryId, move.fromPath, move.toPath]);
  }
  const movedFrom = new Set((input.moves ?? []).map((m) => m.fromPath));
  for (const change of input.changes) {
    const blob = change.content ? blobs.get(change.path)! : null;
    await tx.query(
      `insert into public.doc_commit_change (repository_id, project_id, commit_sha, path, blob_sha) values ($1, $2, $3, $4, $5)`,
      [input.repositoryId, input.projectId, sha, change.path, blob]);
    if (change.content) {
      const markdown = isMarkdownPath(change.path);
      const text = markdown ? new TextDecoder().decode(change.content) : '';
      await tx.query(
        `insert into public.document (project_id, repository_id, path, title, body, git_blob_sha, source_updated_at,
           last_commit_message, last_commit_author)
         values ($1, $2, $3, $4, $5, $6, $7, $8, $9)
         on conflict (repository_id, path) do update set title = excluded.title, body = excluded.body,
           git_blob_sha = excluded.git_blob_sha, source_updated_at = excluded.source_updated_at,
           last_commit_message = excluded.last_commit_message, last_commit_author = excluded.last_commit_author`,
        [input.projectId, input.repositoryId, change.path, titleOf(change.path, text), text, blob, date.toISOString(),
          input.message, input.authorName]);
      // A moved file already carries its identity to the new path (the insert then finds it).
      if (!isFolderMarker(change.path)) {
        await tx.query(
          `insert into public.document_identity (project_id, repository_id, path) values ($1, $2, $3)
           on conflict (repository_id, path) where deleted_at is null do nothing`,
          [input.projectId, input.repositoryId, change.path]);
      }
    } else {
      await tx.query(`delete from public.document where repository_id = $1 and path = $2`, [input.repositoryId, change.path]);
      if (!movedFrom.has(change.path)) {
        await tx.query(
          `update public.document_identity set deleted_at = $3 where repository_id = $1 and path = $2 and deleted_at is null`,
          [input.repositoryId, change.path, date.toISOString()]);
      }
    }
  }
  return { sha, blobs };
}

/** The bytes of a blob of the project, or null. */
export async function readObject(tx: Tx, projectId: string, sha: string): Promise<Uint8Array | null> {
  const res = await tx.query<{ hex: string }>(
    `select encode(content, 'hex') as hex from public.doc_object where project_id = $1 and sha = $2`, [projectId, sha]);
  const hex = res.rows[0]?.hex;
  return hex === undefined ? null : new Uint8Array(Buffer.from(hex, 'hex'));
}

/**
 * Bytes as a hex text parameter for `decode(…, 'hex')`: the embedded database takes large binary
 * parameters several times slower than text.
 */
export function toHex(bytes: Uint8Array): string {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('hex');
}
