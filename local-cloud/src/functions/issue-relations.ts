// `work-item` relation and branch actions: sub-issues and dependencies between issues of one
// project (self, duplicates and sub-issue cycles refused), and the working branch of an issue.
import type { ActionHandler, FunctionContext } from '../functions.js';
import { badRequest, conflict, id, notFound, optionalText } from './work-args.js';

interface IssueRef {
  id: string;
  project_id: string;
  repository_id: string | null;
  number: number | null;
  title: string;
}

/** The issue as the caller sees it; 404 when the caller cannot see it. */
async function visibleIssue(ctx: FunctionContext, issueId: string): Promise<IssueRef> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<IssueRef>(`select id, project_id, repository_id, number, title from public.issue where id = $1`, [issueId]));
  if (!rows[0]) throw notFound('issue');
  return rows[0];
}

type RelationType = 'sub_issue' | 'blocks' | 'depends_on';

function dependencyType(args: Record<string, unknown>): 'blocks' | 'depends_on' {
  const value = args.type;
  if (value !== 'blocks' && value !== 'depends_on') throw badRequest('type must be blocks or depends_on');
  return value;
}

async function relate(args: Record<string, unknown>, ctx: FunctionContext, fromName: string, toName: string, type: RelationType) {
  const parent = await visibleIssue(ctx, id(args, fromName));
  const child = await visibleIssue(ctx, id(args, toName));
  if (parent.id === child.id) throw conflict('an issue cannot relate to itself');
  if (parent.project_id !== child.project_id) throw badRequest('both issues must belong to one project');
  return ctx.asService(async (tx) => {
    const existing = await tx.query(`select 1 from public.issue_relation where parent_id = $1 and child_id = $2 and type = $3`, [parent.id, child.id, type]);
    if (existing.rows[0]) throw conflict('the relation already exists');
    if (type === 'sub_issue') {
      // The child may not already be an ancestor of the parent.
      const cycle = await tx.query(
        `with recursive up(id) as (
           select parent_id from public.issue_relation where child_id = $1 and type = 'sub_issue'
           union
           select r.parent_id from public.issue_relation r join up on r.child_id = up.id where r.type = 'sub_issue'
         ) select 1 from up where id = $2 limit 1`,
        [parent.id, child.id],
      );
      if (cycle.rows[0]) throw conflict('the sub-issue would make a cycle');
    }
    await tx.query(`insert into public.issue_relation (parent_id, child_id, type) values ($1, $2, $3)`, [parent.id, child.id, type]);
    return { parentIssueId: parent.id, childIssueId: child.id, type };
  });
}

async function unrelate(args: Record<string, unknown>, ctx: FunctionContext, fromName: string, toName: string, type: RelationType) {
  const parent = await visibleIssue(ctx, id(args, fromName));
  const child = await visibleIssue(ctx, id(args, toName));
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query(
      `delete from public.issue_relation where parent_id = $1 and child_id = $2 and type = $3 returning id`, [parent.id, child.id, type]);
    return { removed: rows.length > 0 };
  });
}

const addSubIssue: ActionHandler = (args, ctx) => relate(args, ctx, 'parentIssueId', 'childIssueId', 'sub_issue');
const removeSubIssue: ActionHandler = (args, ctx) => unrelate(args, ctx, 'parentIssueId', 'childIssueId', 'sub_issue');
const addDependency: ActionHandler = (args, ctx) => relate(args, ctx, 'fromIssueId', 'toIssueId', dependencyType(args));
const removeDependency: ActionHandler = (args, ctx) => unrelate(args, ctx, 'fromIssueId', 'toIssueId', dependencyType(args));

export const MAX_BRANCH_NAME = 60;

/** "{number}-{slug of the title}", at most 60 characters, without a trailing "-". */
export function branchNameFor(number: number, title: string): string {
  const slug =
    title
      .toLowerCase()
      .replace(/[^a-z0-9-]+/g, '-')
      .replace(/-+/g, '-')
      .replace(/^-+|-+$/g, '') || 'issue';
  return `${number}-${slug}`.slice(0, MAX_BRANCH_NAME).replace(/-+$/, '');
}

const VALID_BRANCH = /^(?!-)(?!.*\.\.)[A-Za-z0-9._\/-]{1,200}$/;

const createBranch: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  if (issue.number === null || !issue.repository_id) throw badRequest('a draft has no repository to branch in');
  const given = optionalText(args, 'branchName');
  const branchName = given?.trim() || branchNameFor(issue.number, issue.title);
  if (!VALID_BRANCH.test(branchName)) throw badRequest('branchName is not a valid branch name');
  return ctx.asService(async (tx) => {
    const existing = await tx.query(`select 1 from public.issue_branch where repository_id = $1 and name = $2`, [issue.repository_id, branchName]);
    if (existing.rows[0]) return { branchName, created: false };
    await tx.query(`insert into public.issue_branch (issue_id, repository_id, name) values ($1, $2, $3)`, [issue.id, issue.repository_id, branchName]);
    return { branchName, created: true };
  });
};

export const ISSUE_RELATION_ACTIONS: Record<string, ActionHandler> = {
  addSubIssue,
  removeSubIssue,
  addDependency,
  removeDependency,
  create_branch: createBranch,
};
