import { parseRoute, splitPath } from './route-params';

/** The entry pages of the feature areas, by the route that shows them. */
export type PageKey =
  | 'call'
  | 'sharedDocument'
  | 'issueDetail'
  | 'issues'
  | 'board'
  | 'workspaceScope'
  | 'projectHome'
  | 'sprints'
  | 'roadmap'
  | 'releases'
  | 'meetings'
  | 'members'
  | 'unreads'
  | 'threads'
  | 'messages'
  | 'agentRuns'
  | 'notifications'
  | 'connections'
  | 'sharedView'
  | 'savedViews'
  | 'security'
  | 'billing'
  | 'workspaceSettings'
  | 'projectSettings'
  | 'docs'
  | 'addAccount'
  | 'noAccess'
  | 'myWork';

export interface RouteMatch {
  page: PageKey;
  /** What the page receives. */
  props: Record<string, unknown>;
  /** The page opens inside the scope gate of a shared project. */
  projectGate?: string;
  /** Forces a fresh page when it changes. */
  key?: string;
}

const match = (page: PageKey, props: Record<string, unknown> = {}, extra: Partial<RouteMatch> = {}): RouteMatch => ({
  page,
  props,
  ...extra,
});

/** The n-th "/"-separated segment of the path part (0 is the empty one before the first "/"). */
function segment(fullPath: string, n: number): string {
  return splitPath(fullPath).path.split('/')[n] ?? '';
}

/** The documents route slug: the rest after "/docs", split on "/" with empty segments dropped. */
function docsSlug(fullPath: string): string[] | undefined {
  const rest = fullPath.slice('/docs'.length).replace(/^\//, '');
  if (rest === '') return undefined;
  const parts = rest.split('/').filter((part) => part !== '');
  return parts.length > 0 ? parts : undefined;
}

type Rule = readonly [prefix: string, resolve: (path: string) => RouteMatch];

// Plain prefix tests on the whole path with its query, first match wins.
const RULES: readonly Rule[] = [
  [
    '/issues/',
    (path) => {
      const route = parseRoute(path);
      return route?.kind === 'issue'
        ? match('issueDetail', { issueId: route.issueId, commentId: route.commentId, fromShare: route.fromShare })
        : match('issues');
    },
  ],
  ['/issues', () => match('issues')],
  [
    '/drafts/',
    (path) => {
      const id = segment(path, 2);
      return id !== '' ? match('issueDetail', { issueId: id }) : match('board');
    },
  ],
  [
    '/board',
    (path) => {
      const route = parseRoute(path);
      return route?.kind === 'board' ? match('board', {}, { projectGate: route.projectId }) : match('board');
    },
  ],
  [
    '/project',
    (path) => {
      const route = parseRoute(path);
      if (route?.kind === 'workspace') return match('workspaceScope', { workspaceId: route.workspaceId });
      if (route?.kind === 'project') return match('projectHome', {}, { projectGate: route.projectId });
      return match('projectHome');
    },
  ],
  [
    '/sprints',
    (path) => {
      const route = parseRoute(path);
      return route?.kind === 'sprint'
        ? match('sprints', { sharedSprintId: route.sprintId }, { projectGate: route.projectId, key: `${route.projectId}:${route.sprintId}` })
        : match('sprints');
    },
  ],
  ['/roadmap', () => match('roadmap')],
  ['/releases', () => match('releases')],
  ['/meetings', () => match('meetings')],
  ['/members', () => match('members')],
  ['/unreads', () => match('unreads')],
  ['/threads', () => match('threads')],
  [
    '/messages/',
    (path) => {
      const route = parseRoute(path);
      return route?.kind === 'message'
        ? match('messages', {
            channelId: route.channelId,
            messageId: route.messageId,
            openThread: route.openThread,
            fromShare: route.fromShare,
          })
        : match('messages');
    },
  ],
  ['/messages', () => match('messages')],
  [
    '/agents/runs/',
    (path) => {
      const id = segment(path, 3);
      return match('agentRuns', id !== '' ? { initialRunId: id } : {});
    },
  ],
  ['/agents', () => match('agentRuns')],
  ['/notifications', () => match('notifications')],
  ['/connections', () => match('connections')],
  [
    '/views',
    (path) => {
      const route = parseRoute(path);
      return route?.kind === 'view' ? match('sharedView', { viewId: route.viewId }) : match('savedViews');
    },
  ],
  ['/security', () => match('security')],
  ['/billing', () => match('billing')],
  ['/workspace-settings', () => match('workspaceSettings')],
  ['/settings', () => match('projectSettings')],
  ['/docs', (path) => match('docs', { routeSlug: docsSlug(path) })],
  ['/accounts/add', () => match('addAccount')],
  ['/no-access', () => match('noAccess')],
];

/** The page the route outlet shows for a path. */
export function resolveRoute(path: string): RouteMatch {
  const route = parseRoute(path);
  if (route?.kind === 'call') return match('call', { channelId: route.channelId, expectedCallId: route.callId });
  if (route?.kind === 'document') return match('sharedDocument', { identityId: route.identityId, anchor: route.anchor });
  for (const [prefix, resolve] of RULES) {
    if (path.startsWith(prefix)) return resolve(path);
  }
  return match('myWork');
}
