// The commits mirrored for issues, newest first.
import { useQuery } from '@tanstack/react-query';
import { expectRows, type WorkClient } from '../../app/work/fetchers';
import { workKeys } from '../../app/work/keys';
import { useIsAuthenticated, workClient } from '../../app/work/session';
import type { IssueCommit } from './rules';

export interface IssueCommitRow {
  id: string;
  issue_id: string;
  sha: string;
  message_headline: string;
  author_login: string | null;
  is_closing: boolean;
  on_default_branch: boolean;
  committed_at: string | null;
}

export function issueCommitFromRow(row: IssueCommitRow, now: number): IssueCommit {
  const time = row.committed_at ? Date.parse(row.committed_at) : Number.NaN;
  return {
    id: row.id,
    issueId: row.issue_id,
    sha: row.sha,
    shortSha: row.sha.slice(0, 7),
    headline: row.message_headline,
    authorLogin: row.author_login,
    isClosing: row.is_closing,
    onDefaultBranch: row.on_default_branch,
    committedAt: row.committed_at,
    agoMinutes: Number.isNaN(time) ? 0 : Math.max(0, Math.floor((now - time) / 60_000)),
  };
}

export async function fetchIssueCommits(client: WorkClient): Promise<IssueCommit[]> {
  const rows = await expectRows<IssueCommitRow>(
    'issue commits',
    client
      .from('issue_commit')
      .select('id, issue_id, sha, message_headline, author_login, is_closing, on_default_branch, committed_at')
      .order('committed_at', { ascending: false }),
  );
  const now = Date.now();
  return rows.map((row) => issueCommitFromRow(row, now));
}

const EMPTY: readonly IssueCommit[] = Object.freeze([]);

export function useIssueCommits(): readonly IssueCommit[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: workKeys.issueCommits(), queryFn: () => fetchIssueCommits(workClient()), enabled: signedIn });
  return query.data ?? EMPTY;
}
