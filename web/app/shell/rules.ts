// Decisions of the shell that depend only on the path and the lists.

export const WORKSPACE_PALETTE = ['#3fb97f', '#38bdf8', '#c084fc', '#f59e42', '#5ed0b0', '#f4655b', '#e2c04f', '#6ea8fe'] as const;

/** A workspace tile's colour by its position on the rail. */
export function tileColor(index: number): string {
  return WORKSPACE_PALETTE[index % WORKSPACE_PALETTE.length] ?? WORKSPACE_PALETTE[0];
}

/** Notification and message counts cap at "99+". */
export function cappedCount(count: number): string {
  return count > 99 ? '99+' : String(count);
}

/** Workspaces in rail order: the stored order first (those still present), then the rest as listed. */
export function railOrder<T extends { id: string }>(workspaces: readonly T[], order: readonly string[]): T[] {
  const byId = new Map(workspaces.map((workspace) => [workspace.id, workspace]));
  const ordered = order.map((id) => byId.get(id)).filter((workspace): workspace is T => workspace !== undefined);
  const placed = new Set(ordered.map((workspace) => workspace.id));
  return [...ordered, ...workspaces.filter((workspace) => !placed.has(workspace.id))];
}

/** The rail order after dropping the tile `from` on the tile `to`. */
export function moveTile(ids: readonly string[], from: string, to: string): string[] {
  const next = ids.filter((id) => id !== from);
  const at = ids.indexOf(to);
  if (at < 0 || !ids.includes(from)) return [...ids];
  next.splice(at, 0, from);
  return next;
}

const startsWithAny = (path: string, prefixes: readonly string[]) => prefixes.some((prefix) => path.startsWith(prefix));

const NOT_MY_WORK = [
  '/issues', '/project', '/drafts', '/board', '/sprints', '/roadmap', '/releases', '/security', '/docs', '/meetings',
  '/members', '/messages', '/settings', '/workspace-settings', '/billing', '/notifications', '/views',
];

export function isMyWorkActive(path: string): boolean {
  return path === '/' || !startsWithAny(path, NOT_MY_WORK);
}

export function isLinkActive(path: string, target: string): boolean {
  return path.startsWith(target);
}

const PROJECT_PATHS = ['/project', '/issues', '/board', '/sprints', '/roadmap', '/releases', '/security', '/docs', '/members', '/messages', '/settings', '/drafts'];

/** Paths that belong to the selected project (the narrow layout's tab bar follows them). */
export function isProjectPath(path: string): boolean {
  const bare = path.split('?')[0];
  return PROJECT_PATHS.some((root) => bare === root || bare.startsWith(`${root}/`));
}

/** The chat sidebar replaces the project sidebar on the messages pages. */
export function showsChatSidebar(path: string): boolean {
  return path === '/messages' || path.startsWith('/messages/');
}

export type CrumbParent = 'project' | 'workspace' | null;
/** The toolbar's and the floating add button's dialogs, each registered by the area that owns it. */
export type AddAction = 'newIssue' | 'newSprint' | 'inviteMember';
export type ToolbarAction = AddAction | 'sprintSettings';

export interface PageHeaderRule {
  parent: CrumbParent;
  /** A key of the shell catalog, or "issue" for the issue's own title. */
  title: string;
  toolbar: ToolbarAction[];
}

const HEADER_RULES: ReadonlyArray<readonly [string, PageHeaderRule]> = [
  ['/issues/', { parent: 'project', title: 'issue', toolbar: [] }],
  ['/issues', { parent: 'project', title: 'navIssues', toolbar: ['newIssue'] }],
  ['/board', { parent: 'project', title: 'navBoard', toolbar: [] }],
  ['/project', { parent: 'project', title: 'navProjectHome', toolbar: [] }],
  ['/sprints', { parent: 'project', title: 'crumbSprints', toolbar: ['sprintSettings', 'newSprint'] }],
  ['/docs', { parent: 'project', title: 'crumbDocs', toolbar: [] }],
  ['/members', { parent: 'project', title: 'crumbMembers', toolbar: ['inviteMember'] }],
  ['/workspace-settings', { parent: 'workspace', title: 'crumbWorkspaceSettings', toolbar: [] }],
  ['/settings', { parent: 'project', title: 'crumbSettings', toolbar: [] }],
  ['/roadmap', { parent: 'project', title: 'crumbRoadmap', toolbar: [] }],
  ['/releases', { parent: 'project', title: 'crumbReleases', toolbar: [] }],
  ['/security', { parent: 'project', title: 'crumbSecurity', toolbar: [] }],
  ['/messages', { parent: 'project', title: 'navMessages', toolbar: [] }],
  ['/meetings', { parent: 'project', title: 'navMeetings', toolbar: [] }],
  ['/unreads', { parent: 'project', title: 'crumbUnreads', toolbar: [] }],
  ['/threads', { parent: 'project', title: 'crumbThreads', toolbar: [] }],
  ['/views', { parent: 'workspace', title: 'crumbSavedViews', toolbar: [] }],
];

const MY_WORK_HEADER: PageHeaderRule = { parent: null, title: 'crumbMyWork', toolbar: [] };

/** The breadcrumb and toolbar of the page header: the first rule whose prefix the path starts with. */
export function pageHeaderFor(path: string): PageHeaderRule {
  return HEADER_RULES.find(([prefix]) => path.startsWith(prefix))?.[1] ?? MY_WORK_HEADER;
}

/** Which hotkey digit picks a rail tile: positions 1 to 9, none from the tenth on. */
export function railHotkeyDigit(index: number): number | null {
  return index < 9 ? index + 1 : null;
}

/** Which dialog the narrow layout's floating add button opens on a path, if any. */
export function floatingAddAction(path: string): AddAction | null {
  if (path === '/' || path === '/issues' || path.startsWith('/board') || path.startsWith('/project')) return 'newIssue';
  if (path.startsWith('/sprints')) return 'newSprint';
  if (path.startsWith('/members')) return 'inviteMember';
  return null;
}
