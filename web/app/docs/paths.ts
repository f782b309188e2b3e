// Document paths, names, routes, links and file kinds. Every path here is
// repository-relative, "/"-separated and, for files of the document tree,
// begins with "docs/". These rules agree with the native vault commands, so
// every path made here is one they accept.

export const DOCS_ROOT = 'docs/';
export const FOLDER_KEEP_FILE = '.gitkeep';
/** Largest attachment the app uploads: 25 MiB (shown as 25 MB). */
export const MAX_UPLOAD_BYTES = 25 * 1024 * 1024;
export const DEFAULT_DOC_TITLE = 'Untitled';
export const SLUG_FALLBACK = 'project';

export type FileKind =
  | 'image'
  | 'pdf'
  | 'text'
  | 'html'
  | 'csv'
  | 'audio'
  | 'video'
  | 'office-word'
  | 'office-excel'
  | 'office-powerpoint'
  | 'archive';

export interface FileKindInfo {
  kind: FileKind;
  mime: string;
}

const KIND_TABLE: Record<FileKind, Record<string, string>> = {
  image: {
    png: 'image/png',
    jpg: 'image/jpeg',
    jpeg: 'image/jpeg',
    gif: 'image/gif',
    webp: 'image/webp',
    svg: 'image/svg+xml',
    avif: 'image/avif',
    bmp: 'image/bmp',
    ico: 'image/x-icon',
  },
  pdf: { pdf: 'application/pdf' },
  text: {
    txt: 'text/plain',
    log: 'text/plain',
    json: 'application/json',
    yaml: 'application/yaml',
    yml: 'application/yaml',
    xml: 'application/xml',
    css: 'text/css',
    js: 'text/javascript',
    mjs: 'text/javascript',
    cjs: 'text/javascript',
    ts: 'text/plain',
    tsx: 'text/plain',
    jsx: 'text/plain',
    py: 'text/x-python',
    rb: 'text/x-ruby',
    go: 'text/x-go',
    rs: 'text/x-rust',
    java: 'text/x-java-source',
    kt: 'text/x-kotlin',
    swift: 'text/x-swift',
    c: 'text/x-c',
    h: 'text/x-c',
    cpp: 'text/x-c++',
    hpp: 'text/x-c++',
    cs: 'text/x-csharp',
    php: 'text/x-php',
    sh: 'text/x-shellscript',
    sql: 'application/sql',
    toml: 'text/plain',
    ini: 'text/plain',
    conf: 'text/plain',
    diff: 'text/x-diff',
    patch: 'text/x-diff',
  },
  html: { html: 'text/html', htm: 'text/html' },
  csv: { csv: 'text/csv', tsv: 'text/tab-separated-values' },
  audio: { mp3: 'audio/mpeg', wav: 'audio/wav', m4a: 'audio/mp4', ogg: 'audio/ogg', flac: 'audio/flac', aac: 'audio/aac' },
  video: { mp4: 'video/mp4', webm: 'video/webm', mov: 'video/quicktime', m4v: 'video/x-m4v', avi: 'video/x-msvideo' },
  'office-word': {
    docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    doc: 'application/msword',
  },
  'office-excel': {
    xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    xls: 'application/vnd.ms-excel',
  },
  'office-powerpoint': {
    pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
    ppt: 'application/vnd.ms-powerpoint',
  },
  archive: {
    zip: 'application/zip',
    gz: 'application/gzip',
    tgz: 'application/gzip',
    tar: 'application/x-tar',
    '7z': 'application/x-7z-compressed',
    rar: 'application/vnd.rar',
  },
};

/** The attachment extensions (lower case, no dot) with their MIME type and preview kind. */
export const FILE_KINDS: ReadonlyMap<string, FileKindInfo> = new Map(
  (Object.entries(KIND_TABLE) as Array<[FileKind, Record<string, string>]>).flatMap(([kind, entries]) =>
    Object.entries(entries).map(([ext, mime]) => [ext, { kind, mime }] as const),
  ),
);

// ---------------------------------------------------------------------------
// Predicates

export const isMarkdownDocPath = (p: string): boolean => p.startsWith(DOCS_ROOT) && p.endsWith('.md');
export const isCanvasPath = (p: string): boolean => p.startsWith(DOCS_ROOT) && p.endsWith('.canvas');
export const isFolderKeepPath = (p: string): boolean => p.startsWith(DOCS_ROOT) && p.endsWith(`/${FOLDER_KEEP_FILE}`);

/** The marker file of a folder given relative to "docs/". */
export function folderKeepPath(folder: string): string {
  return `${DOCS_ROOT}${folder}/${FOLDER_KEEP_FILE}`;
}

/** The folder (relative to "docs/") a marker path stands for. */
export function folderOfKeepPath(path: string): string {
  return path.slice(DOCS_ROOT.length, path.length - FOLDER_KEEP_FILE.length - 1);
}

/** The path without a leading "docs/". */
export function stripDocsPrefix(p: string): string {
  return p.startsWith(DOCS_ROOT) ? p.slice(DOCS_ROOT.length) : p;
}

/** The lower-cased text after the last ".", or null (no dot, or a dot at the end). */
export function extensionOf(path: string): string | null {
  const dot = path.lastIndexOf('.');
  if (dot < 0 || dot === path.length - 1) return null;
  return path.slice(dot + 1).toLowerCase();
}

export function fileKindForPath(path: string): FileKind | null {
  const ext = extensionOf(path);
  return (ext !== null && FILE_KINDS.get(ext)?.kind) || null;
}

export function mimeForPath(path: string): string | null {
  const ext = extensionOf(path);
  return (ext !== null && FILE_KINDS.get(ext)?.mime) || null;
}

export const isAttachmentPath = (p: string): boolean => p.startsWith(DOCS_ROOT) && fileKindForPath(p) !== null;

/** Whether a path is in a list, ignoring letter case. */
export function pathInList(path: string, paths: Iterable<string>): boolean {
  const wanted = path.toLowerCase();
  for (const p of paths) if (p.toLowerCase() === wanted) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Names and titles

const TITLE_FORBIDDEN = /[[\]#^|\\/:*"<>?]/g;

export function sanitizeDocTitle(text: string, fallback: string = DEFAULT_DOC_TITLE): string {
  const cleaned = text
    .replace(TITLE_FORBIDDEN, '')
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+/, '')
    .replace(/[\s.]+$/, '');
  return cleaned === '' ? fallback : cleaned;
}

export function slugify(text: string, fallback: string = SLUG_FALLBACK): string {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug === '' ? fallback : slug;
}

const H1 = /^#\s+(.+?)\s*#*\s*$/;

function firstNonEmptyLine(markdown: string): string | null {
  for (const line of markdown.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed !== '') return trimmed;
  }
  return null;
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The last segment without a final ".md". */
export function docBaseName(path: string): string {
  const name = lastSegment(path);
  return name.endsWith('.md') ? name.slice(0, -3) : name;
}

/** A document's title: its first non-empty line when that is an H1 heading, else its file name. */
export function docTitle(path: string, markdown: string): string {
  const line = firstNonEmptyLine(markdown);
  const heading = line === null ? null : H1.exec(line);
  return heading ? heading[1].trim() : docBaseName(path);
}

/**
 * The checked name of a new file or folder: trimmed; null when empty, "." or
 * "..", when it begins with "." (the vault commands refuse such names and
 * listings hide them), or holds / \ : | # ^ [ ] or a control character.
 */
export function validateNodeName(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === '' || trimmed.startsWith('.')) return null;
  if (/[/\\:|#^[\]]/.test(trimmed)) return null;
  for (const ch of trimmed) if (ch.charCodeAt(0) < 32) return null;
  return trimmed;
}

// ---------------------------------------------------------------------------
// New paths

const dirOf = (folder: string) => (folder ? `${DOCS_ROOT}${folder}/` : DOCS_ROOT);

function firstFree(make: (n: number) => string, existingPaths: Iterable<string>): string {
  const taken = new Set<string>();
  for (const p of existingPaths) taken.add(p.toLowerCase());
  for (let n = 0; ; n += 1) {
    const candidate = make(n);
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

const numbered = (n: number) => (n === 0 ? '' : `-${n}`);

export function newDocPath(markdown: string, existingPaths: Iterable<string>, folder = ''): string {
  const line = firstNonEmptyLine(markdown) ?? '';
  const heading = H1.exec(line);
  const base = sanitizeDocTitle(heading ? heading[1] : line);
  const dir = dirOf(folder);
  return firstFree((n) => `${dir}${base}${numbered(n)}.md`, existingPaths);
}

export function newSheetPath(existingPaths: Iterable<string>, folder = '', extension = 'csv', name = DEFAULT_DOC_TITLE): string {
  const base = sanitizeDocTitle(name);
  const dir = dirOf(folder);
  return firstFree((n) => `${dir}${base}${numbered(n)}.${extension}`, existingPaths);
}

/** Base and extension (as written) of a file name whose extension is a known attachment kind. */
function splitKnownName(fileName: string): { base: string; ext: string } | null {
  const dot = fileName.lastIndexOf('.');
  if (dot <= 0) return null;
  const ext = fileName.slice(dot + 1);
  if (!FILE_KINDS.has(ext.toLowerCase())) return null;
  return { base: fileName.slice(0, dot), ext };
}

export function uploadPath(fileName: string, folder: string, existingPaths: Iterable<string>): string | null {
  const parts = splitKnownName(fileName);
  if (!parts) return null;
  const base = sanitizeDocTitle(parts.base, '');
  if (base === '') return null;
  const dir = dirOf(folder);
  return firstFree((n) => `${dir}${base}${numbered(n)}.${parts.ext}`, existingPaths);
}

function utcStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace(/[-:T]/g, '');
}

/**
 * The path of an attachment pasted or dropped into the editor. With the
 * existing paths, a taken path is numbered (-1, -2, …) so two files pasted in
 * the same second under one name never overwrite each other.
 */
export function pastedAssetPath(fileName: string, now: Date, existingPaths: Iterable<string> = []): string | null {
  const parts = splitKnownName(fileName);
  if (!parts) return null;
  const stem = `${DOCS_ROOT}assets/${slugify(parts.base)}-${utcStamp(now)}`;
  const ext = parts.ext.toLowerCase();
  return firstFree((n) => `${stem}${numbered(n)}.${ext}`, existingPaths);
}

export function duplicatePath(path: string, existingPaths: Iterable<string>): string {
  const ext = path.endsWith('.canvas') ? '.canvas' : '.md';
  const base = path.endsWith(ext) ? path.slice(0, -ext.length) : path;
  return firstFree((n) => `${base}-copy${n === 0 ? '' : `-${n + 1}`}${ext}`, existingPaths);
}

// ---------------------------------------------------------------------------
// Organising (folder paths relative to "docs/")

export interface PathMove {
  fromPath: string;
  toPath: string;
}

function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function renamedPath(path: string, newName: string): string | null {
  const name = lastSegment(path);
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot) : '';
  let wanted = newName.trim();
  if (ext && wanted.toLowerCase().endsWith(ext.toLowerCase())) wanted = wanted.slice(0, -ext.length);
  const checked = validateNodeName(wanted);
  if (checked === null) return null;
  const folder = path.slice(0, path.length - name.length);
  return `${folder}${checked}${ext}`;
}

export function movedIntoFolderPath(path: string, folderRel: string): string {
  const name = lastSegment(path);
  return folderRel ? `${DOCS_ROOT}${folderRel}/${name}` : `${DOCS_ROOT}${name}`;
}

export function canMoveFolder(folderRel: string, targetRel: string): boolean {
  if (targetRel === folderRel || targetRel.startsWith(`${folderRel}/`)) return false;
  return parentOf(folderRel) !== targetRel;
}

export function folderRenamePlan(fromRel: string, toRel: string, paths: Iterable<string>): PathMove[] {
  const prefix = `${DOCS_ROOT}${fromRel}/`;
  const moves: PathMove[] = [];
  for (const p of paths) {
    if (p.startsWith(prefix)) moves.push({ fromPath: p, toPath: `${DOCS_ROOT}${toRel}/${p.slice(prefix.length)}` });
  }
  return moves;
}

export function folderMovePlan(folderRel: string, targetRel: string, paths: Iterable<string>): PathMove[] {
  if (!canMoveFolder(folderRel, targetRel)) return [];
  const name = lastSegment(folderRel);
  return folderRenamePlan(folderRel, targetRel ? `${targetRel}/${name}` : name, paths);
}

export function renamedFolderRel(folderRel: string, newName: string): string | null {
  const checked = validateNodeName(newName);
  if (checked === null) return null;
  const parent = parentOf(folderRel);
  const renamed = parent ? `${parent}/${checked}` : checked;
  return renamed === folderRel ? null : renamed;
}

export function relRenames(fromRel: string, toRel: string, rels: Iterable<string>): Map<string, string> {
  const renames = new Map<string, string>();
  for (const rel of rels) {
    if (rel === fromRel) renames.set(rel, toRel);
    else if (rel.startsWith(`${fromRel}/`)) renames.set(rel, `${toRel}${rel.slice(fromRel.length)}`);
  }
  return renames;
}

export function folderRelsOf(paths: Iterable<string>): string[] {
  const folders = new Set<string>();
  for (const p of paths) {
    if (!p.startsWith(DOCS_ROOT)) continue;
    const segments = p.slice(DOCS_ROOT.length).split('/');
    for (let i = 1; i < segments.length; i += 1) folders.add(segments.slice(0, i).join('/'));
  }
  return [...folders].sort((a, b) => a.localeCompare(b));
}

// ---------------------------------------------------------------------------
// Routes

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function routeOf(relPath: string): string {
  const segments = relPath.split('/').filter((s) => s !== '');
  return segments.length === 0 ? '/docs' : `/docs/${segments.map(encodeURIComponent).join('/')}`;
}

/**
 * The in-app route of a rel path. A final ".md" is left out only when the
 * route still leads back to the same path (a document named "Intro to
 * Node.js" keeps it, or its route would read back as an attachment).
 */
export function docsRoute(relPath: string): string {
  if (relPath.endsWith('.md')) {
    const short = routeOf(relPath.slice(0, -3));
    const back = routeDocPath(short.slice('/docs'.length).split('/'));
    if (back === relPath.split('/').filter((s) => s !== '').join('/')) return short;
  }
  return routeOf(relPath);
}

/**
 * The rel path a route's segments name: kept as it is when it ends with
 * ".md" or ".canvas" or has a known file kind, else ".md" is added.
 */
export function routeDocPath(segments: readonly string[]): string | null {
  const parts = segments.filter((s) => s !== '').map(decodeSegment);
  if (parts.length === 0) return null;
  const rel = parts.join('/');
  if (rel.endsWith('.md') || rel.endsWith('.canvas') || fileKindForPath(rel) !== null) return rel;
  return `${rel}.md`;
}

// ---------------------------------------------------------------------------
// Links between documents

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function resolveDocLink(fromPath: string, href: string): string | null {
  if (SCHEME.test(href) || href.startsWith('//')) return null;
  let decoded = href;
  if (href.includes('%')) {
    try {
      decoded = decodeURI(href);
    } catch {
      decoded = href;
    }
  }
  if (decoded.startsWith(DOCS_ROOT)) return decoded;
  const segments = decoded.startsWith('/') ? [] : fromPath.split('/').slice(0, -1);
  for (const segment of decoded.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (segments.length === 0) return null;
      segments.pop();
    } else segments.push(segment);
  }
  const joined = segments.join('/');
  return joined.startsWith(DOCS_ROOT) ? joined : null;
}

export function relativeDocLink(fromPath: string, toPath: string): string {
  const from = fromPath.split('/').slice(0, -1);
  const to = toPath.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common += 1;
  return [...from.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

// ---------------------------------------------------------------------------
// Who last edited a document

export interface EditSource {
  source: 'app' | 'git';
  editor: string | null;
}

const EDITOR_TRAILER = /^vexlor-editor:[ \t]*\S/im;
const CO_AUTHOR = /^co-authored-by:\s*(.+?)\s*<[^>]*>\s*$/im;

export function editSourceOf(lastCommitMessage: string | null | undefined, lastCommitAuthor: string | null | undefined): EditSource {
  const message = lastCommitMessage ?? '';
  const author = lastCommitAuthor ?? null;
  if (!EDITOR_TRAILER.test(message)) return { source: 'git', editor: author };
  const coAuthor = CO_AUTHOR.exec(message);
  return { source: 'app', editor: coAuthor ? coAuthor[1].trim() : author };
}

// ---------------------------------------------------------------------------
// Types for bytes handed to the browser

/** Kinds a browser shows without running anything in the page that opens them. */
const INERT_KINDS: ReadonlySet<FileKind> = new Set(['image', 'pdf', 'csv', 'audio', 'video', 'office-word', 'office-excel', 'office-powerpoint', 'archive']);

/** The generic type of bytes the browser must only save: nothing is shown or run from it. */
export const OPAQUE_TYPE = 'application/octet-stream';

/**
 * The type under which a file's bytes may be handed to the browser (a blob, a download): the type
 * of the name's file kind when that kind is inert, else the generic bytes type. Pages, scripts,
 * markup that can hold script (SVG, XML) and source files never keep their own type, whatever a
 * server claimed for them.
 */
export function inertTypeForName(name: string): string {
  const kind = fileKindForPath(name);
  const mime = mimeForPath(name);
  if (!kind || !mime) return OPAQUE_TYPE;
  if (mime === 'image/svg+xml') return OPAQUE_TYPE;
  if (kind === 'text') return mime === 'text/plain' ? mime : OPAQUE_TYPE;
  return INERT_KINDS.has(kind) ? mime : OPAQUE_TYPE;
}

// ---------------------------------------------------------------------------
// Names shown to the reader

/** Characters that reorder the text around them (embeddings, overrides, isolates and marks). */
const BIDI_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/**
 * A name as shown in lists and headers: every direction control is replaced by its code point in
 * brackets, so "report-\u202Efdp.html" reads "report-[U+202E]fdp.html" and cannot pose as a PDF.
 */
export function visibleName(name: string): string {
  return name.replace(BIDI_CONTROL, (control) => `[U+${control.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}]`);
}

/**
 * The attachment extensions "Open in app" hands to the system's default application: documents,
 * pictures, sound, video and office files (the same list the desktop program accepts). Pages,
 * scripts, source files and archives, whose default application may run them, are saved instead.
 */
const OPEN_IN_APP_EXTENSIONS: ReadonlySet<string> = new Set([
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'ico', 'pdf', 'txt', 'log', 'csv', 'tsv', 'mp3', 'wav',
  'm4a', 'ogg', 'flac', 'aac', 'mp4', 'webm', 'mov', 'm4v', 'avi', 'docx', 'doc', 'xlsx', 'xls', 'pptx', 'ppt',
]);

/** Whether "Open in app" is offered for a file. */
export function mayOpenInApp(path: string): boolean {
  const ext = extensionOf(path);
  return ext !== null && OPEN_IN_APP_EXTENSIONS.has(ext);
}
