// What My Work and the project home compute from the cached work data: the greeting, the
// workspace's share of the agent feed, the counters by status category and the recent issues.
import type { AgentFeedEntry } from '../../app/work/agent-sessions';
import type { Issue, StatusOption } from '../../app/work/issues';

export type GreetingKey = 'greetingMorning' | 'greetingAfternoon' | 'greetingEvening';

/**
 * The greeting of a local hour: morning from 5 to before 11, afternoon from 11 to before 18,
 * evening otherwise; morning while the hour is not known.
 */
export function greetingKey(hour: number | null | undefined): GreetingKey {
  if (hour === null || hour === undefined || !Number.isFinite(hour)) return 'greetingMorning';
  if (hour >= 5 && hour < 11) return 'greetingMorning';
  if (hour >= 11 && hour < 18) return 'greetingAfternoon';
  return 'greetingEvening';
}

/** The name to greet: the display name, else the part of the e-mail address before the at sign. */
export function greetingName(displayName: string | null | undefined, email: string | null | undefined): string {
  const name = displayName?.trim() ?? '';
  if (name !== '') return name;
  const address = email ?? '';
  const at = address.indexOf('@');
  return at >= 0 ? address.slice(0, at) : address;
}

/** How many feed entries a screen shows. */
export const FEED_SHOWN = 6;

/** The first feed entries whose project is one of the given ones, at most `limit`. */
export function feedOfProjects(entries: readonly AgentFeedEntry[], projectIds: ReadonlySet<string>, limit = FEED_SHOWN): AgentFeedEntry[] {
  const shown: AgentFeedEntry[] = [];
  for (const entry of entries) {
    if (shown.length >= limit) break;
    if (entry.projectId !== null && projectIds.has(entry.projectId)) shown.push(entry);
  }
  return shown;
}

export interface HomeCounters {
  /** Issues not in a done status; a status missing from the list counts here. */
  open: number;
  inProgress: number;
  done: number;
  members: number;
}

/** The project home's counters over one project's issues, by the category of each issue's status. */
export function homeCounters(
  issues: readonly Pick<Issue, 'projectId' | 'statusKey'>[],
  projectId: string,
  statuses: readonly Pick<StatusOption, 'key' | 'category'>[],
  memberCount: number,
): HomeCounters {
  const category = new Map(statuses.map((status) => [status.key, status.category]));
  const counters: HomeCounters = { open: 0, inProgress: 0, done: 0, members: memberCount };
  for (const issue of issues) {
    if (issue.projectId !== projectId) continue;
    const of = category.get(issue.statusKey);
    if (of === 'DONE') counters.done += 1;
    else {
      counters.open += 1;
      if (of === 'IN_PROGRESS') counters.inProgress += 1;
    }
  }
  return counters;
}

/**
 * The most recently updated issues of a project, newest first. Issues updated in the same minute
 * keep the order of the list (which the cloud sorts by update time).
 */
export function recentIssues<T extends Pick<Issue, 'projectId' | 'agoMinutes'>>(issues: readonly T[], projectId: string, limit = 5): T[] {
  const best: T[] = [];
  for (const issue of issues) {
    if (issue.projectId !== projectId) continue;
    // Insert after every issue that is as recent or more: a bounded insertion keeps this linear.
    let at = best.length;
    while (at > 0 && best[at - 1]!.agoMinutes > issue.agoMinutes) at -= 1;
    if (at >= limit) continue;
    best.splice(at, 0, issue);
    if (best.length > limit) best.pop();
  }
  return best;
}

export type BrowseKey = 'board' | 'sprints' | 'roadmap' | 'releases' | 'security' | 'docs' | 'members' | 'settings';

export interface BrowseLink {
  key: BrowseKey;
  href: string;
  /** The shell's navigation text for it. */
  label: string;
  count?: number;
}

const BROWSE: readonly { key: BrowseKey; href: string; label: string }[] = [
  { key: 'board', href: '/board', label: 'navBoard' },
  { key: 'sprints', href: '/sprints', label: 'navSprints' },
  { key: 'roadmap', href: '/roadmap', label: 'navRoadmap' },
  { key: 'releases', href: '/releases', label: 'navReleases' },
  { key: 'security', href: '/security', label: 'navSecurity' },
  { key: 'docs', href: '/docs', label: 'navDocs' },
  { key: 'members', href: '/members', label: 'navMembers' },
  { key: 'settings', href: '/settings', label: 'navSettings' },
];

/** The project home's "Browse" links; settings only outside guest workspaces, counts only above 0. */
export function browseLinks(input: { docCount: number; memberCount: number; guest: boolean }): BrowseLink[] {
  const links: BrowseLink[] = [];
  for (const link of BROWSE) {
    if (link.key === 'settings' && input.guest) continue;
    const count = link.key === 'docs' ? input.docCount : link.key === 'members' ? input.memberCount : 0;
    links.push(count > 0 ? { ...link, count } : { ...link });
  }
  return links;
}

/** The upper-case first character of a name (a whole code point), "?" for an empty name. */
export function projectMark(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '?';
}
