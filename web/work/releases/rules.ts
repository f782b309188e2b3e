// The releases page's rules: which releases show and in what order, how far each has been deployed,
// and how many of the project's issues shipped in each.
import type { Deployment, Release } from '../../app/work/development';

export type ReleaseStage = 'published' | 'staging' | 'production';

export const RELEASE_STATE_COLORS: Record<Release['state'], string> = { draft: '#8b95a3', prerelease: '#f5b544', published: '#3fb97f' };
export const RELEASE_STAGE_COLORS: Record<ReleaseStage, string> = { published: '#8b95a3', staging: '#38bdf8', production: '#3fb97f' };

const timeOf = (iso: string | null): number | null => {
  if (!iso) return null;
  const time = Date.parse(iso);
  return Number.isNaN(time) ? null : time;
};

/**
 * Whether a release has been published: it carries a publish time and is no draft (a release turned
 * back into a draft keeps the time of its earlier publication).
 */
export const isReleasePublished = (release: Pick<Release, 'publishedAt' | 'state'>): boolean =>
  release.state !== 'draft' && timeOf(release.publishedAt) !== null;

/**
 * Only the releases of the given repositories; those not yet published first (in the order read),
 * then the published ones, newest first.
 */
export function releasesOfProject<T extends Pick<Release, 'repositoryId' | 'publishedAt' | 'state'>>(releases: readonly T[], repositoryIds: ReadonlySet<string>): T[] {
  const own = releases.filter((release) => repositoryIds.has(release.repositoryId));
  const pending = own.filter((release) => !isReleasePublished(release));
  const published = own
    .filter(isReleasePublished)
    .map((release, index) => ({ release, index, time: timeOf(release.publishedAt) as number }))
    .sort((a, b) => b.time - a.time || a.index - b.index)
    .map((entry) => entry.release);
  return [...pending, ...published];
}

const PRODUCTION = new Set(['production', 'prod']);

/**
 * The highest stage a release reached: a successful deployment of its repository, finished no
 * earlier than its publication, to "production" or "prod" (any case) makes it `production`; to any
 * other environment `staging`; otherwise `published`. A release not yet published has reached no
 * stage: none.
 */
export function releaseStage(
  release: Pick<Release, 'repositoryId' | 'publishedAt' | 'state'>,
  deployments: readonly Pick<Deployment, 'repositoryId' | 'environment' | 'state' | 'updatedAt'>[],
): ReleaseStage | null {
  if (!isReleasePublished(release)) return null;
  const published = timeOf(release.publishedAt) as number;
  let stage: ReleaseStage = 'published';
  for (const deployment of deployments) {
    if (deployment.repositoryId !== release.repositoryId || deployment.state !== 'success') continue;
    const updated = timeOf(deployment.updatedAt);
    if (updated === null || updated < published) continue;
    if (PRODUCTION.has(deployment.environment.toLowerCase())) return 'production';
    stage = 'staging';
  }
  return stage;
}

export interface CountedIssue {
  issueId: string;
  repositoryId: string | null;
}

export interface CountedCommit {
  issueId: string;
  isClosing: boolean;
  onDefaultBranch: boolean;
  committedAt: string | null;
}

export type CountedRelease = Pick<Release, 'id' | 'repositoryId' | 'publishedAt' | 'isPublished'>;

interface Timed {
  id: string;
  time: number;
}

/** The first entry whose time is not before `time` (entries sorted by time, stable). */
function firstNotBefore(sorted: readonly Timed[], time: number): Timed | null {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (sorted[mid].time < time) low = mid + 1;
    else high = mid;
  }
  return low < sorted.length ? sorted[low] : null;
}

/**
 * How many issues shipped in each release. An issue (with a row id) shipped in the earliest
 * published release of its repository (of any repository when it has none) whose publish time is
 * not before its latest closing commit on the default branch; issues without such a commit shipped
 * in none. One pass over the commits, then a binary search per issue.
 */
export function releaseIssueCounts(releases: readonly CountedRelease[], issues: readonly CountedIssue[], commits: readonly CountedCommit[]): Map<string, number> {
  const counts = new Map<string, number>();
  const all: Timed[] = [];
  const byRepo = new Map<string, Timed[]>();
  for (const release of releases) {
    counts.set(release.id, 0);
    const time = release.isPublished ? timeOf(release.publishedAt) : null;
    if (time === null) continue;
    const entry = { id: release.id, time };
    all.push(entry);
    const list = byRepo.get(release.repositoryId);
    if (list) list.push(entry);
    else byRepo.set(release.repositoryId, [entry]);
  }
  const byTime = (a: Timed, b: Timed) => a.time - b.time;
  all.sort(byTime);
  for (const list of byRepo.values()) list.sort(byTime);

  const latestClosing = new Map<string, number>();
  for (const commit of commits) {
    if (!commit.isClosing || !commit.onDefaultBranch || !commit.committedAt) continue;
    const time = Date.parse(commit.committedAt);
    if (Number.isNaN(time)) continue;
    const known = latestClosing.get(commit.issueId);
    if (known === undefined || time > known) latestClosing.set(commit.issueId, time);
  }

  for (const issue of issues) {
    if (!issue.issueId) continue;
    const latest = latestClosing.get(issue.issueId);
    if (latest === undefined) continue;
    const candidates = issue.repositoryId ? (byRepo.get(issue.repositoryId) ?? []) : all;
    const release = firstNotBefore(candidates, latest);
    if (release) counts.set(release.id, (counts.get(release.id) ?? 0) + 1);
  }
  return counts;
}
