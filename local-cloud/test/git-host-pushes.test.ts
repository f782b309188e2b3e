import type { SupabaseClient } from '@supabase/supabase-js';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { GitHost } from '../src/standins/git-host.js';
import { issueReferences } from '../src/standins/push-mirror.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Pushes to the git host become the issues' development records, as the provider's push events do:
// commits that mention an issue and branches named for one.

const issueRowId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

let t: TestCloud;
let root: string;
let clone: string;
let member: SupabaseClient;

/** Git with none of the user's configuration; commits by the demo user's address. */
const git = (args: string[], cwd?: string) =>
  execFileSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null', GIT_AUTHOR_NAME: 'Demo Person',
      GIT_AUTHOR_EMAIL: DEMO.emailA, GIT_COMMITTER_NAME: 'Demo Person', GIT_COMMITTER_EMAIL: DEMO.emailA },
  }).trim();

function commit(file: string, message: string): string {
  writeFileSync(join(clone, file), `${message}\n`);
  git(['add', '-A'], clone);
  git(['commit', '--quiet', '-m', message], clone);
  return git(['rev-parse', 'HEAD'], clone);
}

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'vexlor-pushes-test-'));
  const gitHost = await GitHost.start({ root: join(root, 'git'), configPath: join(root, 'gitconfig'), env: { HOME: root } }, []);
  t = await startCloud({ standins: { gitHost } });
  const bare = await gitHost.ensureRepository({ owner: 'vexlor-demo', name: 'demo-app', defaultBranch: 'main' });
  clone = join(root, 'clone');
  git(['clone', '--quiet', bare, clone]);
  member = await t.signedIn(DEMO.emailB);
});
afterAll(async () => {
  await t?.close();
  await rm(root, { recursive: true, force: true });
});

describe('issue references in commit messages', () => {
  it.each([
    ['Tidy the board (#2)', [2], []],
    ['Fixes #3 and refs #4', [3, 4], [3]],
    ['closes: #5\n\nresolved #6, see other/repo#7 and a#8', [5, 6], [5, 6]],
    ['No issue here, just #hashtag and C#', [], []],
  ])('%j', (message, mentioned, closing) => {
    const refs = issueReferences(message);
    expect([...refs.mentioned].sort()).toEqual(mentioned);
    expect([...refs.closing].sort()).toEqual(closing);
  });
});

describe('pushes to the git host', () => {
  it('record the branch named for an issue and the commits that mention it, read as the issue page reads them', async () => {
    git(['checkout', '--quiet', '-b', '2-drag-cards'], clone);
    const first = commit('drag.txt', 'Start dragging cards (#2)');
    const second = commit('drag2.txt', 'Fixes #2: drop on the column');
    commit('other.txt', 'Unrelated tidy-up');
    git(['push', '--quiet', 'origin', 'HEAD'], clone);

    const commits = () => member.from('issue_commit')
      .select('sha, message_headline, author_login, is_closing, on_default_branch')
      .eq('issue_id', issueRowId(2)).order('message_headline');
    await vi.waitFor(async () => expect((await commits()).data).toHaveLength(2), { timeout: 30_000, interval: 100 });
    expect((await commits()).data).toEqual([
      { sha: second, message_headline: 'Fixes #2: drop on the column', author_login: 'demo', is_closing: true, on_default_branch: false },
      { sha: first, message_headline: 'Start dragging cards (#2)', author_login: 'demo', is_closing: false, on_default_branch: false },
    ]);
    const branch = () => member.from('issue_branch').select('issue_id, repository(name)').eq('name', '2-drag-cards');
    expect((await branch()).data).toEqual([{ issue_id: issueRowId(2), repository: { name: 'demo-app' } }]);

    // Merged into the default branch: the same commits, now on it, and no second branch record.
    git(['checkout', '--quiet', 'main'], clone);
    git(['merge', '--quiet', '--ff-only', '2-drag-cards'], clone);
    git(['push', '--quiet', 'origin', 'main'], clone);
    await vi.waitFor(async () => expect((await commits()).data?.every((c) => c.on_default_branch)).toBe(true), { timeout: 30_000, interval: 100 });
    expect((await commits()).data).toHaveLength(2);
    expect((await branch()).data).toHaveLength(1);
  });
});
