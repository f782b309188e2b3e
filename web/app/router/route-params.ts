// Route parameters carried by a path and its query.

export type RouteParams =
  | { kind: 'view'; viewId: string }
  | { kind: 'board'; projectId: string }
  | { kind: 'workspace'; workspaceId: string }
  | { kind: 'sprint'; sprintId: string; projectId: string }
  | { kind: 'project'; projectId: string }
  | { kind: 'call'; channelId: string; callId: string }
  | { kind: 'document'; identityId: string; anchor?: string }
  | { kind: 'issue'; issueId: string; commentId?: string; fromShare: boolean }
  | { kind: 'message'; channelId: string; messageId?: string; openThread: boolean; fromShare: boolean };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(value: string): boolean {
  return UUID.test(value);
}

const MAX_ANCHOR_LENGTH = 256;

/** Splits a path at its first "?" into the path and its query. */
export function splitPath(fullPath: string): { path: string; query: URLSearchParams } {
  const at = fullPath.indexOf('?');
  if (at < 0) return { path: fullPath, query: new URLSearchParams() };
  return { path: fullPath.slice(0, at), query: new URLSearchParams(fullPath.slice(at + 1)) };
}

function keysOf(query: URLSearchParams): string[] {
  return [...new Set(query.keys())];
}

/** The single value of `key`, or undefined when it is absent or repeated. */
function single(query: URLSearchParams, key: string): string | undefined {
  const values = query.getAll(key);
  return values.length === 1 ? values[0] : undefined;
}

function onlyKeys(query: URLSearchParams, ...allowed: string[]): boolean {
  return keysOf(query).every((key) => allowed.includes(key));
}

/** "/a/b" with a non-empty "b": the id; any other shape gives undefined. */
function thirdSegment(path: string): string | undefined {
  const segments = path.split('/');
  if (segments.length !== 3 || segments[0] !== '' || segments[2] === '') return undefined;
  return segments[2];
}

const nonEmpty = (value: string | undefined): value is string => value !== undefined && value !== '';

/** The route a path stands for, or null when it carries none. */
export function parseRoute(fullPath: string): RouteParams | null {
  const { path, query } = splitPath(fullPath);
  const shared = single(query, 'shared');

  if (path === '/views' && shared !== undefined && onlyKeys(query, 'shared')) {
    return nonEmpty(shared) ? { kind: 'view', viewId: shared } : null;
  }
  if (path === '/board' && shared !== undefined && onlyKeys(query, 'shared')) {
    return nonEmpty(shared) ? { kind: 'board', projectId: shared } : null;
  }
  if (path === '/project') {
    const workspace = single(query, 'workspace');
    if (workspace !== undefined && !query.has('shared')) {
      return nonEmpty(workspace) ? { kind: 'workspace', workspaceId: workspace } : null;
    }
  }
  if (path === '/sprints' && shared !== undefined) {
    const project = single(query, 'project');
    if (project !== undefined) {
      return nonEmpty(shared) && nonEmpty(project) ? { kind: 'sprint', sprintId: shared, projectId: project } : null;
    }
  }
  if (path === '/project' && shared !== undefined) {
    return nonEmpty(shared) ? { kind: 'project', projectId: shared } : null;
  }

  const [, area] = path.split('/');
  const id = thirdSegment(path);
  if (id === undefined) return null;
  const fromShare = single(query, 'fromShare') === '1';
  switch (area) {
    case 'call': {
      const call = single(query, 'call');
      if (call === undefined || !onlyKeys(query, 'call') || !isUuid(id) || !isUuid(call)) return null;
      return { kind: 'call', channelId: id, callId: call };
    }
    case 'shared-document': {
      if (!isUuid(id) || !onlyKeys(query, 'anchor')) return null;
      const anchors = query.getAll('anchor');
      if (anchors.length > 1) return null;
      if (anchors.length === 0) return { kind: 'document', identityId: id };
      const anchor = anchors[0];
      if (anchor === '' || anchor.length > MAX_ANCHOR_LENGTH) return null;
      return { kind: 'document', identityId: id, anchor };
    }
    case 'issues': {
      const commentId = query.get('comment') ?? undefined;
      return { kind: 'issue', issueId: id, ...(commentId ? { commentId } : {}), fromShare };
    }
    case 'messages': {
      const messageId = query.get('m') ?? undefined;
      return { kind: 'message', channelId: id, ...(messageId ? { messageId } : {}), openThread: query.get('thread') === '1', fromShare };
    }
    default:
      return null;
  }
}
