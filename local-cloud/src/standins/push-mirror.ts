import type { Db } from '../db.js';
import { NO_SHA, type GitHost, type HostedPush, type PushedCommit } from './git-host.js';

// What the provider's push events give the cloud, for the git host's pushes: the commits that
// mention an issue of their repository ("#12"; "fixes #12" and the like close it) and the branches
// named for an issue ("12-…"), as the issue's development records.

const REFERENCE = /(?<![\w/#-])#(\d{1,9})\b/g;
const CLOSING = /\b(?:close[sd]?|fix(?:e[sd])?|resolve[sd]?):?\s+#(\d{1,9})\b/gi;
const BRANCH_FOR_ISSUE = /^(\d{1,9})-/;
const HEADS = 'refs/heads/';

/** The issue numbers a commit message mentions, and those it closes. */
export function issueReferences(message: string): { mentioned: Set<number>; closing: Set<number> } {
  const mentioned = new Set([...message.matchAll(REFERENCE)].map((m) => Number(m[1])));
  const closing = new Set([...message.matchAll(CLOSING)].map((m) => Number(m[1])));
  return { mentioned, closing };
}

const headline = (message: string) => message.split('\n', 1)[0].trim();

export async function mirrorPush(db: Db, host: GitHost, push: HostedPush): Promise<void> {
  const repo = (await db.query<{ id: string; default_branch: string }>(
    `select id, default_branch from public.repository where owner = $1 and name = $2`, [push.owner, push.name])).rows[0];
  if (!repo) return;
  for (const update of push.updates) {
    if (!update.ref.startsWith(HEADS) || update.newSha === NO_SHA) continue;
    const branch = update.ref.slice(HEADS.length);
    if (update.oldSha === NO_SHA) await recordBranch(db, repo.id, branch);
    const commits = await host.pushedCommits(push, update);
    for (const commit of commits) await recordCommit(db, repo.id, commit, branch === repo.default_branch);
  }
}

async function issueByNumber(db: Db, repositoryId: string, number: number): Promise<string | null> {
  const res = await db.query<{ id: string }>(`select id from public.issue where repository_id = $1 and number = $2`, [repositoryId, number]);
  return res.rows[0]?.id ?? null;
}

async function recordBranch(db: Db, repositoryId: string, branch: string): Promise<void> {
  const number = BRANCH_FOR_ISSUE.exec(branch)?.[1];
  const issueId = number === undefined ? null : await issueByNumber(db, repositoryId, Number(number));
  if (!issueId) return;
  await db.query(
    `insert into public.issue_branch (issue_id, repository_id, name)
     select $1, $2, $3 where not exists (select 1 from public.issue_branch where repository_id = $2 and name = $3)`,
    [issueId, repositoryId, branch]);
}

async function recordCommit(db: Db, repositoryId: string, commit: PushedCommit, onDefaultBranch: boolean): Promise<void> {
  const { mentioned, closing } = issueReferences(commit.message);
  if (!mentioned.size) return;
  // The provider names the member whose e-mail address made the commit, else the commit's author.
  const member = await db.query<{ account_name: string }>(
    `select account_name from public.users where lower(email) = lower($1) limit 1`, [commit.authorEmail]);
  const login = member.rows[0]?.account_name ?? (commit.authorName || null);
  for (const number of mentioned) {
    const issueId = await issueByNumber(db, repositoryId, number);
    if (!issueId) continue;
    const known = await db.query<{ id: string }>(`select id from public.issue_commit where issue_id = $1 and sha = $2`, [issueId, commit.sha]);
    if (known.rows[0]) {
      if (onDefaultBranch) await db.query(`update public.issue_commit set on_default_branch = true where id = $1`, [known.rows[0].id]);
      continue;
    }
    await db.query(
      `insert into public.issue_commit (issue_id, sha, message_headline, author_login, is_closing, on_default_branch, committed_at)
       values ($1, $2, $3, $4, $5, $6, $7)`,
      [issueId, commit.sha, headline(commit.message), login, closing.has(number), onDefaultBranch, commit.authoredAt || null]);
  }
}
