// Share targets and the texts that carry them: web share URLs ("/l/{kind}/{id}"
// on the public web origin) and the desktop program's own links
// ("vexlor://open/{kind}/{uuid}", "vexlor://messages/{channel}?m={id}").

export const SHARE_KINDS = ['issue', 'message', 'document', 'channel', 'view', 'sprint', 'project', 'workspace', 'call'] as const;
export type ShareKind = (typeof SHARE_KINDS)[number];

export type ShareTarget =
  | { kind: 'issue'; id: string; commentId?: string }
  | { kind: 'message'; id: string; openThread?: boolean }
  | { kind: 'document'; id: string; anchor?: string }
  | { kind: 'project'; id: string; board?: boolean }
  | { kind: 'channel' | 'view' | 'sprint' | 'workspace' | 'call'; id: string }
  | { kind: 'channel-message'; id: string; messageId?: string };

export type ShareResult<T> = { ok: true; value: T } | { ok: false; error: string };

export const MAX_LINK_LENGTH = 2048;
export const MAX_ANCHOR_LENGTH = 256;
export const DESKTOP_SCHEME = 'vexlor:';

const SHARE_ID = /^[A-Za-z0-9_-]{1,128}$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isShareId = (value: unknown): value is string => typeof value === 'string' && SHARE_ID.test(value);
export const isUuid = (value: unknown): value is string => typeof value === 'string' && UUID.test(value);
export const isShareKind = (value: unknown): value is ShareKind => typeof value === 'string' && (SHARE_KINDS as readonly string[]).includes(value);
export const isValidAnchor = (value: unknown): value is string =>
  typeof value === 'string' && value.length > 0 && value.length <= MAX_ANCHOR_LENGTH && !value.includes('\0');

/** The query key each kind may carry, with its value rule. */
const QUERY_KEY: Partial<Record<ShareKind, string>> = { issue: 'comment', message: 'thread', document: 'anchor', project: 'board' };
const ALL_QUERY_KEYS = new Set(Object.values(QUERY_KEY));

/** A target of a known shape whose ids (and extra field) are valid; `strictId` checks ids as UUIDs. */
export function isValidShareTarget(target: unknown, strictId = false): target is ShareTarget {
  if (!target || typeof target !== 'object') return false;
  const t = target as Record<string, unknown>;
  const idOk = strictId ? isUuid : isShareId;
  if (!idOk(t.id)) return false;
  const extra = Object.keys(t).filter((key) => key !== 'kind' && key !== 'id');
  const only = (key?: string) => extra.every((k) => k === key);
  switch (t.kind) {
    case 'issue':
      return only('commentId') && (t.commentId === undefined || idOk(t.commentId));
    case 'message':
      return only('openThread') && (t.openThread === undefined || typeof t.openThread === 'boolean');
    case 'document':
      return only('anchor') && (t.anchor === undefined || isValidAnchor(t.anchor));
    case 'project':
      return only('board') && (t.board === undefined || typeof t.board === 'boolean');
    case 'channel-message':
      return only('messageId') && (t.messageId === undefined || isShareId(t.messageId));
    case 'channel':
    case 'view':
    case 'sprint':
    case 'workspace':
    case 'call':
      return only();
    default:
      return false;
  }
}

/** Two targets naming the same thing the same way. */
export function sameShareTarget(a: ShareTarget, b: ShareTarget): boolean {
  const fields = new Set([...Object.keys(a), ...Object.keys(b)]);
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  for (const field of fields) {
    const va = ra[field] === false ? undefined : ra[field];
    const vb = rb[field] === false ? undefined : rb[field];
    if (va !== vb) return false;
  }
  return true;
}

function tryUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The origin as a normalised text, or null when it breaks the rule (http(s), no credentials, path "/", no query or fragment). */
export function checkShareOrigin(origin: string): string | null {
  if (typeof origin !== 'string' || origin.includes('#') || origin.includes('?')) return null;
  const url = tryUrl(origin);
  if (!url) return null;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password || url.pathname !== '/' || url.search || url.hash) return null;
  return url.origin;
}

/** Each key once; the keys of the whole query, or null when a key repeats. */
function singleKeys(params: URLSearchParams): Map<string, string> | null {
  const map = new Map<string, string>();
  for (const [key, value] of params) {
    if (map.has(key)) return null;
    map.set(key, value);
  }
  return map;
}

/** Applies the kind's query key (already known to be allowed) to a bare target; null when its value breaks the rule. */
function withQuery(kind: ShareKind, id: string, query: Map<string, string>, commentOk: (v: string) => boolean): ShareTarget | null {
  const key = QUERY_KEY[kind];
  for (const k of query.keys()) if (k !== key) return null;
  const value = key ? query.get(key) : undefined;
  if (value === undefined) return { kind, id } as ShareTarget;
  switch (kind) {
    case 'issue':
      return commentOk(value) ? { kind, id, commentId: value } : null;
    case 'message':
      return value === '1' ? { kind, id, openThread: true } : null;
    case 'document':
      return isValidAnchor(value) ? { kind, id, anchor: value } : null;
    case 'project':
      return value === '1' ? { kind, id, board: true } : null;
    default:
      return null;
  }
}

function queryOf(target: ShareTarget): string {
  const params = new URLSearchParams();
  if (target.kind === 'issue' && target.commentId !== undefined) params.set('comment', target.commentId);
  if (target.kind === 'message' && target.openThread) params.set('thread', '1');
  if (target.kind === 'document' && target.anchor !== undefined) params.set('anchor', target.anchor);
  if (target.kind === 'project' && target.board) params.set('board', '1');
  const text = params.toString();
  return text ? `?${text}` : '';
}

/** A web share URL back into its target; null for anything that breaks a rule. */
export function parseShareUrl(text: string, origin: string): ShareTarget | null {
  if (typeof text !== 'string' || text.length > MAX_LINK_LENGTH || text.includes('#')) return null;
  const base = checkShareOrigin(origin);
  const url = tryUrl(text);
  if (!base || !url || url.origin !== base || url.username || url.password) return null;
  const match = /^\/l\/([^/]+)\/([^/]+)$/.exec(url.pathname);
  if (!match) return null;
  const [, kind, id] = match;
  if (!isShareKind(kind) || !isShareId(id)) return null;
  const query = singleKeys(url.searchParams);
  if (!query) return null;
  for (const key of query.keys()) if (!ALL_QUERY_KEYS.has(key)) return null;
  return withQuery(kind, id, query, isShareId);
}

/** The web share URL of a target on the given origin. */
export function buildShareUrl(target: ShareTarget, origin: string): ShareResult<string> {
  const base = checkShareOrigin(origin);
  if (!base) return { ok: false, error: 'Invalid share origin' };
  if (!isValidShareTarget(target) || target.kind === 'channel-message') return { ok: false, error: 'Invalid share target' };
  const url = `${base}/l/${target.kind}/${target.id}${queryOf(target)}`;
  const back = parseShareUrl(url, base);
  if (!back || !sameShareTarget(back, target)) return { ok: false, error: 'Invalid share target' };
  return { ok: true, value: url };
}

/** The desktop open link of a target (UUID ids only). */
export function buildDesktopLink(target: ShareTarget): ShareResult<string> {
  if (!isValidShareTarget(target, true) || target.kind === 'channel-message') return { ok: false, error: 'Invalid desktop share target' };
  return { ok: true, value: `vexlor://open/${target.kind}/${target.id}${queryOf(target)}` };
}

function desktopUrl(text: string, host: string): URL | null {
  if (typeof text !== 'string' || text.length > MAX_LINK_LENGTH || text.includes('#')) return null;
  const url = tryUrl(text);
  if (!url || url.protocol !== DESKTOP_SCHEME || url.host !== host || url.hostname !== host) return null;
  if (url.username || url.password || url.port || url.hash) return null;
  return url;
}

/** "vexlor://open/{kind}/{uuid}" with the kind's one query key; null otherwise. */
export function parseAppDeepLink(text: string): ShareTarget | null {
  const url = desktopUrl(text, 'open');
  if (!url) return null;
  const segments = url.pathname.split('/');
  if (segments.length !== 3 || segments[0] !== '') return null;
  const [, kind, id] = segments;
  if (!isShareKind(kind) || !isUuid(id)) return null;
  const query = singleKeys(url.searchParams);
  if (!query) return null;
  return withQuery(kind, id, query, isUuid);
}

/** "vexlor://messages/{channel}" with an optional single `m`; null otherwise. */
export function parseMessagesDeepLink(text: string): Extract<ShareTarget, { kind: 'channel-message' }> | null {
  const url = desktopUrl(text, 'messages');
  if (!url) return null;
  const match = /^\/([^/]+)$/.exec(url.pathname);
  if (!match || !isShareId(match[1])) return null;
  const query = singleKeys(url.searchParams);
  if (!query) return null;
  for (const key of query.keys()) if (key !== 'm') return null;
  const messageId = query.get('m');
  if (messageId === undefined) return { kind: 'channel-message', id: match[1] };
  return isShareId(messageId) ? { kind: 'channel-message', id: match[1], messageId } : null;
}

/** A desktop link of either form. */
export function parseDesktopLink(text: string): ShareTarget | null {
  return parseAppDeepLink(text) ?? parseMessagesDeepLink(text);
}

/** The metric kind of a target: a messages link counts as a message when it names one, else as a channel. */
export function metricKind(target: ShareTarget): ShareKind {
  if (target.kind === 'channel-message') return target.messageId ? 'message' : 'channel';
  return target.kind;
}
