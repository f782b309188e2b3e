// The document source: the one object every read and write of project
// documents goes through, its records and errors, and the process-wide
// installation with the per-project and per-repository kinds.

export type DocSourceKind = 'local' | 'cloud';

export interface DocEntry {
  /** Path of the file, beginning with "docs/". */
  path: string;
  title: string;
  updatedIso: string;
  /** Git blob id of the current content; "" where unknown. */
  gitBlobSha: string;
  /** Stable id kept across moves (cloud only, when confirmed). */
  identityId?: string;
  lastCommitMessage?: string | null;
  lastCommitAuthor?: string | null;
}

export interface DocBodyEntry extends DocEntry {
  body: string;
}

export interface DocumentSnapshot {
  repositoryId: string;
  path: string;
  title: string;
  markdown: string;
  sha: string;
}

export interface DocHistoryEntry {
  sha: string;
  message: string;
  authorName: string;
  authorDate: string;
}

export interface DocAttachmentRef {
  repositoryId: string;
  projectId: string;
  path: string;
  /** The entry's blob id; may be "". */
  sha: string;
}

export interface DocAttachment {
  repositoryId: string;
  path: string;
  mime: string;
  bytes: ArrayBuffer;
  sha: string;
}

export interface DocWriteResult {
  path: string;
  sha: string;
  identityId?: string;
}

export interface AttachmentWriteResult {
  path: string;
  sha: string;
  merged: boolean;
  content: string | null;
  identityId?: string;
}

export interface PutDocumentArgs {
  repositoryId: string;
  path: string;
  markdown: string;
  sha?: string;
  identityId?: string;
  expectedUserId?: string;
}

export interface PutAttachmentArgs {
  repositoryId: string;
  path: string;
  contentBase64: string;
  sha?: string;
  baseSha?: string;
  identityId?: string;
  expectedUserId?: string;
}

export interface MoveDocumentArgs {
  repositoryId: string;
  fromPath: string;
  toPath: string;
  operationId?: string;
}

/** A folder path relative to "docs/", e.g. guide/drafts. */
export interface FolderArgs {
  repositoryId: string;
  path: string;
}

export interface DeleteDocumentArgs {
  repositoryId: string;
  path: string;
  sha: string;
  identityId?: string;
  expectedUserId?: string;
}

export interface DocSource {
  readonly kind: DocSourceKind;
  listDocEntries(projectId: string): Promise<DocEntry[]>;
  listDocBodies(projectId: string): Promise<DocBodyEntry[]>;
  fetchDocBody(projectId: string, path: string): Promise<string | null>;
  fetchDocumentSource(repositoryId: string, path: string): Promise<DocumentSnapshot | null>;
  fetchDocHistory(repositoryId: string, path: string): Promise<DocHistoryEntry[]>;
  fetchDocumentAtRef(repositoryId: string, path: string, ref: string): Promise<DocumentSnapshot | null>;
  fetchDocAttachment(ref: DocAttachmentRef): Promise<DocAttachment | null>;
  resolveDocAttachmentUrl(ref: DocAttachmentRef): Promise<string>;
  putDocument(args: PutDocumentArgs): Promise<DocWriteResult>;
  putAttachment(args: PutAttachmentArgs): Promise<AttachmentWriteResult>;
  moveDocument(args: MoveDocumentArgs): Promise<{ path: string; sha: string }>;
  putFolder(args: FolderArgs): Promise<{ path: string; sha: string }>;
  deleteFolder(args: FolderArgs): Promise<{ path: string }>;
  deleteDocument(args: DeleteDocumentArgs): Promise<{ path: string }>;
}

// ---------------------------------------------------------------------------
// Errors callers tell apart

export const DOC_WRITE_CONFLICT_MESSAGE = 'document was updated by someone else; reload and retry';

export class DocumentWriteConflictError extends Error {
  override name = 'DocumentWriteConflictError';
  constructor(message: string = DOC_WRITE_CONFLICT_MESSAGE) {
    super(message);
  }
}

/** A stale attachment write; binary when neither side's text is known. */
export class DocWriteConflict extends DocumentWriteConflictError {
  override name = 'DocWriteConflict';
  readonly currentSha: string | null;
  readonly ours: string | null;
  readonly theirs: string | null;

  constructor(fields: { currentSha: string | null; ours: string | null; theirs: string | null }) {
    super(DOC_WRITE_CONFLICT_MESSAGE);
    this.currentSha = fields.currentSha;
    this.ours = fields.ours;
    this.theirs = fields.theirs;
  }

  get isBinary(): boolean {
    return this.ours === null && this.theirs === null;
  }
}

export class DocBlobTooLargeError extends Error {
  override name = 'DocBlobTooLargeError';
  readonly size: number | null;
  constructor(size: number | null) {
    super('document attachment is too large to mirror');
    this.size = size;
  }
}

export class DocBlobLfsPointerError extends Error {
  override name = 'DocBlobLfsPointerError';
  constructor() {
    super('document attachment is a Git LFS pointer');
  }
}

// ---------------------------------------------------------------------------
// Installation and kinds

const NOT_INSTALLED = 'no document source is installed';
const refuse = () => Promise.reject(new Error(NOT_INSTALLED));

/**
 * What `getDocSource` gives before the start-up installs a source: of the
 * cloud's kind, every call refused. The start-up installs the real one before
 * the first render, so the app never reaches it.
 */
const notInstalled: DocSource = {
  kind: 'cloud',
  listDocEntries: refuse,
  listDocBodies: refuse,
  fetchDocBody: refuse,
  fetchDocumentSource: refuse,
  fetchDocHistory: refuse,
  fetchDocumentAtRef: refuse,
  fetchDocAttachment: refuse,
  resolveDocAttachmentUrl: refuse,
  putDocument: refuse,
  putAttachment: refuse,
  moveDocument: refuse,
  putFolder: refuse,
  deleteFolder: refuse,
  deleteDocument: refuse,
};

let installed: DocSource = notInstalled;
const repoKinds = new Map<string, DocSourceKind>();
const projectKinds = new Map<string, DocSourceKind>();

export function getDocSource(): DocSource {
  return installed;
}

export function setDocSource(source: DocSource): void {
  installed = source;
}

export type KindPairs = ReadonlyArray<readonly [string, DocSourceKind]>;

/** Records kinds of repository and project ids; entries are added or replaced, never removed. */
export function registerDocSourceKinds({ repos = [], projects = [] }: { repos?: KindPairs; projects?: KindPairs }): void {
  for (const [id, kind] of repos) repoKinds.set(id, kind);
  for (const [id, kind] of projects) projectKinds.set(id, kind);
}

export function docSourceKindForRepo(repositoryId: string): DocSourceKind {
  return repoKinds.get(repositoryId) ?? installed.kind;
}

export function docSourceKindForProject(projectId: string): DocSourceKind {
  return projectKinds.get(projectId) ?? installed.kind;
}

/** Test seam: back to the state before start-up. */
export function resetDocSourceForTests(): void {
  installed = notInstalled;
  repoKinds.clear();
  projectKinds.clear();
}
