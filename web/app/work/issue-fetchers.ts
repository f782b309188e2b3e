// Reads of issues, their details, reactions, statuses, the issue search and the open sprints.
import { getWorkOutbox, overlayPendingPatches, workOutboxOf } from '../outbox/work-outbox';
import { logger } from '../log/logger';
import { expectRows, type WorkClient } from './fetchers';
import {
  ISSUE_COLUMNS,
  issueDetailFromRow,
  issueFromRow,
  statusOptionsFromRows,
  type CommentReaction,
  type CommentRow,
  type Issue,
  type IssueDetail,
  type IssueRow,
  type StatusOption,
  type StatusOptionRow,
} from './issues';
import { sprintSummaryFromRow, type SprintRow, type SprintSummary } from './sprints';

function fail(what: string, message: string): never {
  logger.error(`[entities/work] failed to fetch ${what}:`, { error: message });
  throw new Error(`Failed to fetch ${what}: ${message}`);
}

export async function fetchIssueRows(client: WorkClient): Promise<IssueRow[]> {
  return expectRows<IssueRow>('issues', client.from('issue').select(ISSUE_COLUMNS).order('source_updated_at', { ascending: false }));
}

/** The id of the signed-in user of a client, to pick that user's queued writes. */
async function clientUserId(client: WorkClient): Promise<string | null> {
  const { data } = await client.auth.getSession();
  return data.session?.user.id ?? null;
}

/** Every visible issue, mapped at one instant, with the user's queued writes laid over. */
export async function loadIssues(client: WorkClient): Promise<Issue[]> {
  const rows = await fetchIssueRows(client);
  const now = Date.now();
  const issues = rows.map((row) => issueFromRow(row, now));
  if (getWorkOutbox().length === 0) return issues;
  return overlayPendingPatches(issues, workOutboxOf(await clientUserId(client)));
}

export async function fetchIssueDetail(client: WorkClient, issueId: string): Promise<IssueDetail> {
  const { data, error } = await client
    .from('issue')
    .select('body, comment(id, body, author_external_id, author_login, author_user_id, source_created_at)')
    .eq('id', issueId)
    .order('source_created_at', { ascending: true, referencedTable: 'comment' })
    .limit(1)
    .maybeSingle<{ body: string | null; comment: CommentRow[] | null }>();
  if (error) fail('issue detail', error.message);
  return issueDetailFromRow(data, Date.now());
}

interface ReactionRow {
  id: string;
  comment_id: string;
  user_id: string;
  emoji: string;
  created_at: string;
}

export async function fetchCommentReactions(client: WorkClient, issueId: string): Promise<CommentReaction[]> {
  const rows = await expectRows<ReactionRow>(
    'comment reactions',
    client
      .from('comment_reaction')
      .select('id, comment_id, user_id, emoji, created_at, comment!inner(issue_id)')
      .eq('comment.issue_id', issueId)
      .order('created_at', { ascending: true }),
  );
  return rows.map((row) => ({ id: row.id, commentId: row.comment_id, userId: row.user_id, emoji: row.emoji, createdAt: row.created_at }));
}

export async function fetchStatusOptions(client: WorkClient): Promise<StatusOption[]> {
  const rows = await expectRows<StatusOptionRow>(
    'status options',
    client.from('status_option').select('key, display_name, color, category').order('order', { ascending: true }),
  );
  return statusOptionsFromRows(rows);
}

/** The ids of the issues the search finds. */
export async function searchIssueIds(client: WorkClient, text: string): Promise<Set<string>> {
  const { data, error } = await client.rpc('search_issue_ids', { search_query: text });
  if (error) {
    logger.error('[entities/work] failed to fetch issue search:', { error: error.message });
    throw new Error(`Failed to search issues: ${error.message}`);
  }
  return new Set(((data as Array<{ id: string }> | null) ?? []).map((row) => row.id));
}

export const SPRINT_COLUMNS =
  'id, project_id, name, goal, state, start_date, end_date, committed_points, completed_points, sprint_snapshot(snapshot_on, remaining_points)';

/** The open (active and planned) sprints of every visible project, oldest first. */
export async function fetchSprints(client: WorkClient): Promise<SprintSummary[]> {
  const rows = await expectRows<SprintRow>(
    'sprints',
    client.from('sprint').select(SPRINT_COLUMNS).in('state', ['active', 'planned']).order('created_at', { ascending: true }),
  );
  const now = Date.now();
  return rows.map((row) => sprintSummaryFromRow(row, now));
}
