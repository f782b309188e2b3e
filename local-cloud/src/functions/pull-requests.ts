// Pull requests mirrored from the git host: linking them to issues (`manage`), and reading their
// changed files and submitting reviews (`work-item`). The caller must see both the issue and the
// pull request; nothing here trusts an id the caller cannot read.
import type { ActionHandler, FunctionContext } from '../functions.js';
import { badRequest, id, notFound, optionalText } from './work-args.js';

interface PullRequestRef {
  id: string;
  number: number;
  workspace_id: string;
  project_id: string | null;
}

async function visiblePullRequest(ctx: FunctionContext, pullRequestId: string): Promise<PullRequestRef> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<PullRequestRef>(
      `select pr.id, pr.number, r.workspace_id, r.project_id from public.pull_request pr
         join public.repository r on r.id = pr.repository_id where pr.id = $1`, [pullRequestId]));
  if (!rows[0]) throw notFound('pull request');
  return rows[0];
}

async function visibleIssueWorkspace(ctx: FunctionContext, issueId: string): Promise<{ id: string; workspace_id: string; project_id: string }> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<{ id: string; workspace_id: string; project_id: string }>(
      `select i.id, p.workspace_id, i.project_id from public.issue i join public.project p on p.id = i.project_id where i.id = $1`, [issueId]));
  if (!rows[0]) throw notFound('issue');
  return rows[0];
}

/** Links a pull request to an issue as a further (not closing) pull request; linking twice keeps one link. */
const linkPullRequest: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssueWorkspace(ctx, id(args, 'issueId'));
  const pr = await visiblePullRequest(ctx, id(args, 'pullRequestId'));
  if (issue.workspace_id !== pr.workspace_id) throw badRequest('the pull request belongs to another workspace');
  if (issue.project_id !== pr.project_id) throw badRequest("the pull request is not in one of the project's repositories");
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<{ is_primary: boolean; inserted: boolean }>(
      `with added as (
         insert into public.issue_pull_request (issue_id, pull_request_id) values ($1, $2)
         on conflict (issue_id, pull_request_id) do nothing returning is_primary, true as inserted)
       select is_primary, inserted from added
       union all
       select is_primary, false from public.issue_pull_request where issue_id = $1 and pull_request_id = $2
       limit 1`, [issue.id, pr.id]);
    return { issueId: issue.id, pullRequestId: pr.id, isPrimary: rows[0]?.is_primary ?? false, linked: rows[0]?.inserted ?? false };
  });
};

const unlinkPullRequest: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssueWorkspace(ctx, id(args, 'issueId'));
  const pr = await visiblePullRequest(ctx, id(args, 'pullRequestId'));
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query(
      `delete from public.issue_pull_request where issue_id = $1 and pull_request_id = $2 returning id`, [issue.id, pr.id]);
    return { removed: rows.length > 0 };
  });
};

const listPrFiles: ActionHandler = async (args, ctx) => {
  const pr = await visiblePullRequest(ctx, id(args, 'pullRequestId'));
  const { rows } = await ctx.asUser((tx) =>
    tx.query<{ filename: string; status: string; additions: number; deletions: number; patch: string | null }>(
      `select filename, status, additions, deletions, patch from public.pull_request_file
        where pull_request_id = $1 order by position, filename`, [pr.id]));
  return { files: rows };
};

const REVIEW_EVENTS = ['approve', 'request_changes', 'comment'] as const;
type ReviewEvent = (typeof REVIEW_EVENTS)[number];

/** What a review leaves as the pull request's decision; a plain comment leaves it as it was. */
const DECISION: Record<ReviewEvent, string | null> = { approve: 'approved', request_changes: 'changes_requested', comment: null };

const submitReview: ActionHandler = async (args, ctx) => {
  const pr = await visiblePullRequest(ctx, id(args, 'pullRequestId'));
  const event = args.event;
  if (typeof event !== 'string' || !(REVIEW_EVENTS as readonly string[]).includes(event)) {
    throw badRequest(`event must be one of ${REVIEW_EVENTS.join(', ')}`);
  }
  const body = optionalText(args, 'body')?.trim() || null;
  if (event !== 'approve' && !body) throw badRequest('body is required except for approve');
  const decision = DECISION[event as ReviewEvent];
  return ctx.asService(async (tx) => {
    const review = await tx.query<{ id: string }>(
      `insert into public.pull_request_review (pull_request_id, user_id, event, body) values ($1, $2, $3, $4) returning id`,
      [pr.id, ctx.userId, event, body]);
    const updated = await tx.query<{ review_decision: string | null }>(
      `update public.pull_request set review_decision = coalesce($2, review_decision), source_updated_at = now()
        where id = $1 returning review_decision`, [pr.id, decision]);
    return { reviewId: review.rows[0].id, reviewDecision: updated.rows[0]?.review_decision ?? 'none' };
  });
};

export const PULL_REQUEST_MANAGE_ACTIONS: Record<string, ActionHandler> = { linkPullRequest, unlinkPullRequest };
export const PULL_REQUEST_WORK_ITEM_ACTIONS: Record<string, ActionHandler> = { list_pr_files: listPrFiles, submit_review: submitReview };
