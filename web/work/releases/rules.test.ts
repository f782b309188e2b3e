// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { releaseFromRow, securityAlertFromRow, type Deployment, type Release } from '../../app/work/development';
import { releaseIssueCounts, releasesOfProject, releaseStage, type CountedCommit } from './rules';
import { releaseOfIssue } from '../issue-page/rules';

const release = (id: string, publishedAt: string | null, repositoryId = 'r1', state = 'published'): Release =>
  releaseFromRow({ id, repository_id: repositoryId, tag_name: id, name: null, state, url: null, published_at: publishedAt, repository: { name: 'app' } });

const deployment = (environment: string, updatedAt: string | null, state: Deployment['state'] = 'success', repositoryId = 'r1') => ({
  repositoryId,
  environment,
  state,
  updatedAt,
});

const PUBLISHED = '2026-03-10T12:00:00Z';
const BEFORE = '2026-03-10T11:59:59Z';
const AFTER = '2026-03-11T08:00:00Z';

describe('release records', () => {
  it.each([
    ['published', 'published', true],
    ['prerelease', 'prerelease', false],
    ['draft', 'draft', false],
    ['archived', 'draft', false],
    [null, 'draft', false],
  ])('reads the state %s as %s', (state, expected, isPublished) => {
    const record = releaseFromRow({ id: 'x', repository_id: 'r1', tag_name: 'v1', name: 'One', state, url: 'https://x', published_at: null, repository: null });
    expect([record.state, record.isPublished, record.tag, record.repo]).toEqual([expected, isPublished, 'v1', '']);
  });

  it.each([
    [{ kind: 'container_scanning', state: 'open', severity: 'high' }, { kind: 'dependabot', state: 'open', severity: 'high' }],
    [{ kind: 'code_scanning', state: 'auto_dismissed', severity: 'moderate' }, { kind: 'code_scanning', state: 'open', severity: 'unknown' }],
    [{ kind: null, state: 'fixed', severity: null }, { kind: 'dependabot', state: 'fixed', severity: 'unknown' }],
    [{ kind: 'secret_scanning', state: 'dismissed', severity: 'critical' }, { kind: 'secret_scanning', state: 'dismissed', severity: 'critical' }],
  ])('reads alert values %j with their fallbacks', (values, expected) => {
    const alert = securityAlertFromRow(
      { id: 'a', repository_id: 'r1', number: 3, title: 'T', url: null, source_updated_at: null, repository: null, ...values },
      Date.parse(AFTER),
    );
    expect({ kind: alert.kind, state: alert.state, severity: alert.severity }).toEqual(expected);
    expect(alert.agoMinutes).toBe(0);
  });
});

describe('releaseStage', () => {
  it.each([
    ['a successful "Prod" deployment after publication', [deployment('Prod', AFTER)], 'production'],
    ['one at the very time of publication', [deployment('PRODUCTION', PUBLISHED)], 'production'],
    ['a "Prod" deployment finished before publication', [deployment('Prod', BEFORE)], 'published'],
    ['a staging and a production deployment', [deployment('staging', AFTER), deployment('production', AFTER)], 'production'],
    ['only staging', [deployment('staging', AFTER)], 'staging'],
    ['a failed production deployment', [deployment('production', AFTER, 'failure')], 'published'],
    ['a pending one', [deployment('prod', AFTER, 'pending')], 'published'],
    ['another repository', [deployment('prod', AFTER, 'success', 'r2')], 'published'],
    ['a deployment without a time', [deployment('prod', null)], 'published'],
    ['nothing', [], 'published'],
  ])('%s gives %s', (_what, deployments, stage) => {
    expect(releaseStage(release('v1', PUBLISHED), deployments)).toBe(stage);
  });

  it('gives an unpublished release no stage whatever was deployed', () => {
    expect(releaseStage(release('v2', null, 'r1', 'draft'), [deployment('prod', AFTER)])).toBeNull();
  });

  it('gives a draft that still carries a publish time no stage', () => {
    expect(releaseStage(release('v2', PUBLISHED, 'r1', 'draft'), [deployment('prod', AFTER), deployment('staging', AFTER)])).toBeNull();
  });

  it('lets a pre-release with a publish time reach production', () => {
    expect(releaseStage(release('v2-rc', PUBLISHED, 'r1', 'prerelease'), [deployment('prod', AFTER)])).toBe('production');
  });
});

describe('releasesOfProject', () => {
  it('keeps the project repositories, unpublished first, then newest first', () => {
    const list = [
      release('v2', '2026-03-02T00:00:00Z'),
      release('other', '2026-04-01T00:00:00Z', 'r9'),
      release('v3', '2026-03-03T00:00:00Z', 'r2'),
      release('draft', null, 'r1', 'draft'),
      release('v1', '2026-03-01T00:00:00Z'),
    ];
    expect(releasesOfProject(list, new Set(['r1', 'r2'])).map((entry) => entry.id)).toEqual(['draft', 'v3', 'v2', 'v1']);
  });

  it('counts a draft that still carries a publish time among the unpublished', () => {
    const list = [
      release('v2', '2026-03-02T00:00:00Z'),
      release('redrafted', '2026-02-01T00:00:00Z', 'r1', 'draft'),
      release('rc', '2026-03-03T00:00:00Z', 'r1', 'prerelease'),
      release('v1', '2026-03-01T00:00:00Z'),
    ];
    expect(releasesOfProject(list, new Set(['r1'])).map((entry) => entry.id)).toEqual(['redrafted', 'rc', 'v2', 'v1']);
  });
});

describe('releaseIssueCounts', () => {
  const commit = (issueId: string, committedAt: string | null, isClosing = true, onDefaultBranch = true): CountedCommit => ({
    issueId,
    committedAt,
    isClosing,
    onDefaultBranch,
  });
  const releases = [
    release('v1', '2026-03-01T00:00:00Z'),
    release('v2', '2026-03-05T00:00:00Z'),
    release('v3', '2026-03-09T00:00:00Z'),
    release('pre', '2026-03-03T00:00:00Z', 'r1', 'prerelease'),
    release('b1', '2026-03-02T00:00:00Z', 'r2'),
    release('draft', null, 'r1', 'draft'),
  ];

  it('counts each issue in the earliest release of its repository not before its latest closing commit', () => {
    const issues = [
      { issueId: 'a', repositoryId: 'r1' },
      { issueId: 'b', repositoryId: 'r1' },
      { issueId: 'c', repositoryId: 'r1' },
      { issueId: 'd', repositoryId: 'r2' },
      { issueId: 'e', repositoryId: 'r1' },
      { issueId: 'f', repositoryId: 'r1' },
      { issueId: 'g', repositoryId: 'r1' },
      { issueId: '', repositoryId: 'r1' },
    ];
    const commits = [
      commit('a', '2026-02-28T00:00:00Z'),
      commit('b', '2026-03-02T00:00:00Z'),
      commit('b', '2026-03-06T00:00:00Z'),
      commit('c', '2026-03-05T00:00:00Z'),
      commit('d', '2026-03-01T00:00:00Z'),
      commit('e', '2026-03-20T00:00:00Z'),
      commit('f', '2026-03-01T00:00:00Z', false),
      commit('f', '2026-03-01T00:00:00Z', true, false),
      commit('g', null),
      commit('', '2026-02-01T00:00:00Z'),
    ];
    const counts = releaseIssueCounts(releases, issues, commits);
    expect(Object.fromEntries(counts)).toEqual({ v1: 1, v2: 1, v3: 1, pre: 0, b1: 1, draft: 0 });
  });

  it('agrees with the issue page release rule on random data', () => {
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const day = (n: number) => new Date(Date.UTC(2026, 0, 1) + Math.floor(n * 60) * 86_400_000).toISOString();
    const many = Array.from({ length: 30 }, (_, i) => release(`rel${i}`, random() < 0.1 ? null : day(random()), random() < 0.5 ? 'r1' : 'r2', random() < 0.8 ? 'published' : 'prerelease'));
    const issues = Array.from({ length: 60 }, (_, i) => ({ issueId: `i${i}`, repositoryId: random() < 0.5 ? 'r1' : 'r2' }));
    const commits = Array.from({ length: 200 }, () => commit(`i${Math.floor(random() * 60)}`, day(random()), random() < 0.7, random() < 0.8));
    const counts = releaseIssueCounts(many, issues, commits);
    const expected = new Map(many.map((entry) => [entry.id, 0]));
    for (const issue of issues) {
      const own = commits.filter((entry) => entry.issueId === issue.issueId);
      const shipped = releaseOfIssue(own, many.filter((entry) => entry.repositoryId === issue.repositoryId), null);
      if (shipped) expected.set(shipped.id, (expected.get(shipped.id) ?? 0) + 1);
    }
    expect(counts).toEqual(expected);
    expect([...counts.values()].reduce((a, b) => a + b, 0)).toBeGreaterThan(10);
  });
});
