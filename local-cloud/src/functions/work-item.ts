// `work-item`: writes of issues, labels and milestones, standing in for the git host (numbers,
// external ids, label rewrites), and the issue attachments (upload, and GET of the bytes).
import { createProjectRepo } from './projects.js';
import { ISSUE_RELATION_ACTIONS } from './issue-relations.js';
import { PULL_REQUEST_WORK_ITEM_ACTIONS } from './pull-requests.js';
import { setupAgent } from '../standins/agent-setup.js';
import { randomBytes, randomUUID } from 'node:crypto';
import { BytesAnswer, FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import { isAcceptableNewName } from '../docs/store.js';
import {
  badRequest,
  conflict,
  hexColor,
  id,
  idList,
  idOrNull,
  notFound,
  optionalHexColor,
  optionalId,
  optionalText,
  optionalTextList,
  optionalTime,
  pointsOrNull,
  priority,
  text,
} from './work-args.js';

export const ATTACHMENT_BUCKET = 'issue-attachments';
export const MAX_ATTACHMENT_BYTES = 25 * 1024 * 1024;

type Row = Record<string, unknown>;

export interface IssueRef {
  id: string;
  project_id: string;
  repository_id: string | null;
  external_id: string | null;
  number: number | null;
  labels: unknown[];
}

const externalId = (prefix: string) => `${prefix}_${randomBytes(8).toString('hex')}`;

/** The issue as the caller sees it; 404 when the caller cannot see it. */
export async function visibleIssue(ctx: FunctionContext, issueId: string): Promise<IssueRef> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<IssueRef>(`select id, project_id, repository_id, external_id, number, labels from public.issue where id = $1`, [issueId]));
  if (!rows[0]) throw notFound('issue');
  return rows[0];
}

export async function visibleProject(ctx: FunctionContext, projectId: string): Promise<void> {
  const { rows } = await ctx.asUser((tx) => tx.query(`select 1 from public.project where id = $1`, [projectId]));
  if (!rows[0]) throw notFound('project');
}

interface RepoRef {
  id: string;
  name: string;
  workspace_id: string;
  project_id: string | null;
}

async function visibleRepository(ctx: FunctionContext, repositoryId: string): Promise<RepoRef> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<RepoRef>(`select id, name, workspace_id, project_id from public.repository where id = $1`, [repositoryId]));
  if (!rows[0]) throw notFound('repository');
  return rows[0];
}

/** A visible repository linked to a project (issues and milestones live only in those). */
async function projectRepository(ctx: FunctionContext, repositoryId: string, projectId?: string): Promise<RepoRef & { project_id: string }> {
  const repo = await visibleRepository(ctx, repositoryId);
  if (!repo.project_id) throw badRequest('repositoryId names a repository without a project');
  if (projectId && repo.project_id !== projectId) throw badRequest("repositoryId is not a repository of this item's project");
  return repo as RepoRef & { project_id: string };
}

export const DEFAULT_STATUS_ROWS = [
  { key: 'backlog', display_name: 'Backlog', color: '#8b95a3', category: 'backlog' },
  { key: 'todo', display_name: 'Todo', color: '#b6c2d1', category: 'todo' },
  { key: 'in-progress', display_name: 'In Progress', color: '#f5b544', category: 'in_progress' },
  { key: 'ready-for-agent', display_name: 'Agent Queue', color: '#38bdf8', category: 'in_progress' },
  { key: 'in-review', display_name: 'In Review', color: '#c084fc', category: 'in_progress' },
  { key: 'done', display_name: 'Done', color: '#3fb97f', category: 'done' },
];

/** The statuses of a project (the defaults while it defines none): key -> category. */
async function statusCategories(tx: Tx, projectId: string): Promise<Map<string, string>> {
  const { rows } = await tx.query<{ key: string; category: string }>(
    `select key, category from public.status_option where project_id = $1 order by "order"`, [projectId]);
  return new Map((rows.length ? rows : DEFAULT_STATUS_ROWS).map((row) => [row.key, row.category]));
}

async function checkedStatus(tx: Tx, projectId: string, key: string): Promise<'open' | 'closed'> {
  const category = (await statusCategories(tx, projectId)).get(key);
  if (!category) throw badRequest(`statusKey: unknown status ${key}`);
  return category === 'done' || category === 'canceled' ? 'closed' : 'open';
}

/** Changes columns of one issue (names from this file only) and answers the new row. */
async function updateIssue(tx: Tx, issueId: string, set: Record<string, unknown>): Promise<Row> {
  const columns = Object.keys(set);
  const assignments = columns.map((column, i) => `${column} = $${i + 2}`).join(', ');
  const { rows } = await tx.query<Row>(
    `update public.issue set ${assignments}${assignments ? ', ' : ''}source_updated_at = now() where id = $1 returning *`,
    [issueId, ...columns.map((column) => set[column])],
  );
  return rows[0];
}

async function placeInSprint(tx: Tx, issue: IssueRef, sprintId: string): Promise<void> {
  const { rows } = await tx.query<{ project_id: string; state: string }>(`select project_id, state from public.sprint where id = $1`, [sprintId]);
  const sprint = rows[0];
  if (!sprint) throw notFound('sprint');
  if (sprint.project_id !== issue.project_id) throw badRequest("sprintId is not a sprint of the issue's project");
  if (sprint.state === 'completed') throw badRequest('sprintId names a completed sprint');
  await tx.query(
    `delete from public.sprint_item where issue_id = $1 and sprint_id <> $2
       and sprint_id in (select id from public.sprint where state in ('planned', 'active'))`, [issue.id, sprintId]);
  await tx.query(`insert into public.sprint_item (sprint_id, issue_id) values ($1, $2) on conflict do nothing`, [sprintId, issue.id]);
}

async function nextNumber(tx: Tx, table: 'issue' | 'milestone', repositoryId: string): Promise<number> {
  const { rows } = await tx.query<{ n: number }>(
    `select coalesce(max(number), 0)::int + 1 as n from public.${table} where repository_id = $1`, [repositoryId]);
  return rows[0].n;
}

/** The assignee columns of an issue of the project: only people of the project's team can be assigned. */
async function assigneeColumns(tx: Tx, projectId: string, userIds: string[]) {
  const { rows } = await tx.query<{ id: string; github_user_id: string | null; account_name: string }>(
    `select id, github_user_id, account_name from public.users
      where id = any($1::uuid[]) and private.user_sees_project(id, $2::uuid)`, [userIds, projectId]);
  const byId = new Map(rows.map((row) => [row.id, row]));
  if (userIds.some((userId) => !byId.has(userId))) throw badRequest('assigneeUserIds names an unknown user');
  return {
    assignee_user_id: userIds[0] ?? null,
    assignees: JSON.stringify(userIds.map((userId) => {
      const user = byId.get(userId)!;
      return { externalId: user.github_user_id ?? user.id, login: user.account_name };
    })),
  };
}

const issueAnswer = (row: Row) => ({ issue: row });

// ---- issues ----

const setStatus: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const statusKey = text(args, 'statusKey');
  return ctx.asService(async (tx) => {
    const state = await checkedStatus(tx, issue.project_id, statusKey);
    return issueAnswer(await updateIssue(tx, issue.id, { status_label: statusKey, state }));
  });
};

const setPriority: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const priorityKey = priority(args, 'priorityKey');
  return ctx.asService(async (tx) => issueAnswer(await updateIssue(tx, issue.id, { priority_label: priorityKey })));
};

const setMilestone: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const milestoneId = idOrNull(args, 'milestoneId');
  if (milestoneId) {
    const milestone = await visibleMilestone(ctx, milestoneId);
    const fits = milestone.repository_id ? milestone.repository_id === issue.repository_id : milestone.project_id === issue.project_id;
    if (!fits) throw badRequest("milestoneId is not a milestone of the issue's repository or project");
  }
  return ctx.asService(async (tx) => issueAnswer(await updateIssue(tx, issue.id, { milestone_id: milestoneId })));
};

const setAssignees: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const userIds = idList(args, 'assigneeUserIds');
  return ctx.asService(async (tx) => issueAnswer(await updateIssue(tx, issue.id, await assigneeColumns(tx, issue.project_id, userIds))));
};

const addLabel: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const label = text(args, 'label').trim();
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `update public.issue set labels = case when labels ? $2 then labels else labels || jsonb_build_array($2::text) end,
         source_updated_at = now() where id = $1 returning *`, [issue.id, label]);
    return issueAnswer(rows[0]);
  });
};

const removeLabel: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const label = text(args, 'label');
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `update public.issue set labels = labels - $2::text, source_updated_at = now() where id = $1 returning *`, [issue.id, label]);
    return issueAnswer(rows[0]);
  });
};

const update: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const title = optionalText(args, 'title');
  const body = optionalText(args, 'body');
  if (title === undefined && body === undefined) throw badRequest('title or body is required');
  if (title !== undefined && !title.trim()) throw badRequest('title must not be empty');
  const set: Record<string, unknown> = {};
  if (title !== undefined) set.title = title.trim();
  if (body !== undefined) set.body = body;
  return ctx.asService(async (tx) => issueAnswer(await updateIssue(tx, issue.id, set)));
};

const transfer: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const target = await projectRepository(ctx, id(args, 'targetRepositoryId'));
  if (!issue.repository_id) throw badRequest('a draft has no repository to transfer from; publish it instead');
  const source = await visibleRepository(ctx, issue.repository_id);
  if (source.workspace_id !== target.workspace_id) throw badRequest('targetRepositoryId is in another workspace');
  if (source.id === target.id) return { issue: await ctx.asService(async (tx) => (await tx.query<Row>(`select * from public.issue where id = $1`, [issue.id])).rows[0]) };
  return ctx.asService(async (tx) => {
    const number = await nextNumber(tx, 'issue', target.id);
    if (target.project_id !== issue.project_id) await tx.query(`delete from public.sprint_item where issue_id = $1`, [issue.id]);
    return issueAnswer(await updateIssue(tx, issue.id, {
      repository_id: target.id,
      project_id: target.project_id,
      number,
      external_id: externalId('I'),
      milestone_id: null,
    }));
  });
};

const comment: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const body = text(args, 'body');
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `insert into public.comment (issue_id, body, author_user_id) values ($1, $2, $3) returning *`, [issue.id, body, ctx.userId]);
    await updateIssue(tx, issue.id, {});
    return { comment: rows[0] };
  });
};

const create: ActionHandler = async (args, ctx) => {
  const title = text(args, 'title').trim();
  const body = optionalText(args, 'body') ?? '';
  const repositoryId = optionalId(args, 'repositoryId');
  const statusKey = optionalText(args, 'statusKey');
  const priorityKey = args.priorityKey === undefined ? undefined : priority(args, 'priorityKey');
  if (!repositoryId) {
    const projectId = id(args, 'projectId');
    await visibleProject(ctx, projectId);
    return ctx.asService(async (tx) => {
      if (statusKey !== undefined) await checkedStatus(tx, projectId, statusKey);
      const { rows } = await tx.query<Row>(
        `insert into public.issue (project_id, title, body, status_label, priority_label, created_by)
         values ($1, $2, $3, $4, $5, $6) returning *`,
        [projectId, title, body, statusKey ?? 'backlog', priorityKey ?? 'medium', ctx.userId]);
      return issueAnswer(rows[0]);
    });
  }
  const repo = await projectRepository(ctx, repositoryId);
  const sprintId = optionalId(args, 'sprintId');
  const labels = optionalTextList(args, 'labels') ?? [];
  const assigneeUserIds = args.assigneeUserIds === undefined ? [] : idList(args, 'assigneeUserIds');
  const points = args.points === undefined ? null : pointsOrNull(args, 'points');
  return ctx.asService(async (tx) => {
    const state = statusKey === undefined ? 'open' : await checkedStatus(tx, repo.project_id, statusKey);
    const assignees = await assigneeColumns(tx, repo.project_id, assigneeUserIds);
    const author = (await tx.query<{ account_name: string; github_user_id: string | null }>(
      `select account_name, github_user_id from public.users where id = $1`, [ctx.userId])).rows[0];
    const number = await nextNumber(tx, 'issue', repo.id);
    const { rows } = await tx.query<IssueRef & Row>(
      `insert into public.issue (project_id, repository_id, provider, external_id, number, title, body, state, status_label,
         priority_label, labels, assignees, assignee_user_id, author_external_id, author_login, created_by, story_points)
       values ($1, $2, 'github', $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) returning *`,
      [repo.project_id, repo.id, externalId('I'), number, title, body, state, statusKey ?? 'backlog', priorityKey ?? 'medium',
        JSON.stringify(labels), assignees.assignees, assignees.assignee_user_id, author?.github_user_id ?? null,
        author?.account_name ?? null, ctx.userId, points]);
    if (sprintId) await placeInSprint(tx, rows[0], sprintId);
    return issueAnswer(rows[0]);
  });
};

const deleteIssue: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  if (issue.external_id !== null) throw badRequest('issueId: only drafts can be deleted');
  await ctx.asService((tx) => tx.query(`delete from public.issue where id = $1`, [issue.id]));
  return { deleted: issue.id };
};

const publishDraft: ActionHandler = async (args, ctx) => {
  const draft = await visibleIssue(ctx, id(args, 'draftId'));
  if (draft.external_id !== null) throw badRequest('draftId is not a draft');
  const repo = await projectRepository(ctx, id(args, 'repositoryId'), draft.project_id);
  const statusKey = optionalText(args, 'statusKey');
  const sprintId = optionalId(args, 'sprintId');
  const branchSlug = optionalText(args, 'branchSlug');
  return ctx.asService(async (tx) => {
    const set: Record<string, unknown> = {
      repository_id: repo.id,
      provider: 'github',
      external_id: externalId('I'),
      number: await nextNumber(tx, 'issue', repo.id),
    };
    if (statusKey !== undefined) {
      set.status_label = statusKey;
      set.state = await checkedStatus(tx, draft.project_id, statusKey);
    }
    const row = await updateIssue(tx, draft.id, set);
    if (sprintId) await placeInSprint(tx, draft, sprintId);
    if (branchSlug?.trim()) {
      await tx.query(`insert into public.issue_branch (issue_id, repository_id, name) values ($1, $2, $3)`,
        [draft.id, repo.id, `${String(row.number)}-${branchSlug.trim()}`]);
    }
    return issueAnswer(row);
  });
};

const AGENT_KEY = /^[a-z0-9][a-z0-9_-]*$/i;

const setAgent: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  if (!Object.hasOwn(args, 'agentKey')) throw badRequest('agentKey is required');
  const agentKey = args.agentKey === null ? null : text(args, 'agentKey');
  if (agentKey !== null && !AGENT_KEY.test(agentKey)) throw badRequest('agentKey must be letters, digits, "-" or "_"');
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `update public.issue set labels = coalesce((select jsonb_agg(e) from jsonb_array_elements(labels) e
           where not (jsonb_typeof(e) = 'string' and (e #>> '{}') like 'agent:%')), '[]'::jsonb)
         || case when $2::text is null then '[]'::jsonb else jsonb_build_array('agent:' || $2::text) end,
         source_updated_at = now() where id = $1 returning *`, [issue.id, agentKey]);
    return issueAnswer(rows[0]);
  });
};

// ---- attachments ----

function decodeBase64(value: string): Uint8Array {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(value) || value.length % 4 === 1) throw badRequest('contentBase64 must be Base64');
  return new Uint8Array(Buffer.from(value, 'base64'));
}

const CONTENT_TYPE = /^[\w.+-]+\/[\w.+-]+$/;

const attach: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const commentId = optionalId(args, 'commentId');
  const fileName = text(args, 'fileName');
  if (!isAcceptableNewName(fileName)) throw badRequest('fileName must not contain bidirectional control characters');
  const contentType = optionalText(args, 'contentType') || 'application/octet-stream';
  if (!CONTENT_TYPE.test(contentType)) throw badRequest('contentType must be a media type');
  const encoded = args.contentBase64;
  if (typeof encoded !== 'string') throw badRequest(encoded === undefined ? 'contentBase64 is required' : 'contentBase64 must be a string');
  // Checked on the encoded length first, so an oversized upload is refused before it is decoded.
  if (Math.floor((encoded.length * 3) / 4) - 2 > MAX_ATTACHMENT_BYTES) throw new FunctionError(413, 'attachment larger than 25 MB');
  const bytes = decodeBase64(encoded);
  if (bytes.length > MAX_ATTACHMENT_BYTES) throw new FunctionError(413, 'attachment larger than 25 MB');
  if (commentId) {
    const { rows } = await ctx.asUser((tx) => tx.query(`select 1 from public.comment where id = $1 and issue_id = $2`, [commentId, issue.id]));
    if (!rows[0]) throw notFound('comment');
  }
  const attachmentId = randomUUID();
  const safeName = fileName.replace(/[^\w.-]+/g, '_').slice(0, 120) || 'file';
  const objectName = `${issue.project_id}/${issue.id}/${attachmentId}/${safeName}`;
  await ctx.asService(async (tx) => {
    await tx.query(
      `insert into storage.objects (bucket_id, name, owner, content_type, data) values ($1, $2, $3, $4, $5)`,
      [ATTACHMENT_BUCKET, objectName, ctx.userId, contentType, bytes]);
    await tx.query(
      `insert into public.issue_attachment (id, issue_id, comment_id, file_name, content_type, object_name, size_bytes, created_by)
       values ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [attachmentId, issue.id, commentId ?? null, fileName, contentType, objectName, bytes.length, ctx.userId]);
  });
  const url = `${ctx.functionsBase}/work-item?attachment=${attachmentId}`;
  const label = fileName.replace(/[[\]]/g, '');
  return { id: attachmentId, url, markdown: contentType.startsWith('image/') ? `![${label}](${url})` : `[${label}](${url})` };
};

/** Whether an address is one of the git host's user attachments (its web host exactly, that path). */
export function isUserAttachmentUrl(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === 'https:' && url.hostname === 'github.com' && url.port === '' && !url.username && !url.password
    && url.pathname.startsWith('/user-attachments/');
}

async function attachmentBytes(ctx: FunctionContext, where: 'id' | 'asset_url', value: string): Promise<BytesAnswer> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<{ object_name: string; content_type: string }>(
      `select object_name, content_type from public.issue_attachment where ${where === 'id' ? 'id' : 'asset_url'} = $1 limit 1`, [value]));
  if (!rows[0]) throw notFound('attachment');
  const object = await ctx.asService((tx) =>
    tx.query<{ data: Uint8Array }>(`select data from storage.objects where bucket_id = $1 and name = $2`, [ATTACHMENT_BUCKET, rows[0].object_name]));
  if (!object.rows[0]) throw notFound('attachment');
  const inline = rows[0].content_type.startsWith('image/');
  return new BytesAnswer(object.rows[0].data, rows[0].content_type, 200, {
    'x-content-type-options': 'nosniff',
    'cache-control': 'private, max-age=300',
    ...(inline ? {} : { 'content-disposition': 'attachment' }),
  });
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** GET `?attachment={id}` or `?asset_url={address}`; anything else without an action is refused. */
const serveAttachment: ActionHandler = async (_args, ctx) => {
  if (ctx.method !== 'GET') throw badRequest('missing action');
  const attachment = ctx.query.get('attachment');
  if (attachment !== null) {
    if (!UUID.test(attachment)) throw badRequest('attachment must be a UUID');
    return attachmentBytes(ctx, 'id', attachment);
  }
  const asset = ctx.query.get('asset_url');
  if (asset !== null) {
    if (!isUserAttachmentUrl(asset)) throw badRequest('asset_url must be a GitHub user-attachment address');
    return attachmentBytes(ctx, 'asset_url', asset);
  }
  throw badRequest('attachment or asset_url is required');
};

// ---- labels ----

interface Label {
  name: string;
  color: string;
  description: string;
}

async function repositoryLabel(tx: Tx, repositoryId: string, name: string): Promise<Label | undefined> {
  return (await tx.query<Label>(`select name, color, description from public.repo_label where repository_id = $1 and name = $2`,
    [repositoryId, name])).rows[0];
}

const listLabels: ActionHandler = async (args, ctx) => {
  const repo = await visibleRepository(ctx, id(args, 'repositoryId'));
  const { rows } = await ctx.asService((tx) =>
    tx.query<Label>(`select name, color, description from public.repo_label where repository_id = $1 order by lower(name)`, [repo.id]));
  return { labels: rows };
};

const createLabel: ActionHandler = async (args, ctx) => {
  const repo = await visibleRepository(ctx, id(args, 'repositoryId'));
  const name = text(args, 'name').trim();
  const color = hexColor(args, 'color');
  const description = optionalText(args, 'description')?.trim() ?? '';
  return ctx.asService(async (tx) => {
    if (await repositoryLabel(tx, repo.id, name)) throw conflict(`the label "${name}" exists`);
    const { rows } = await tx.query<Label>(
      `insert into public.repo_label (repository_id, name, color, description) values ($1, $2, $3, $4)
       returning name, color, description`, [repo.id, name, color, description]);
    return { label: rows[0] };
  });
};

const updateLabel: ActionHandler = async (args, ctx) => {
  const repo = await visibleRepository(ctx, id(args, 'repositoryId'));
  const name = text(args, 'name');
  const newName = optionalText(args, 'newName')?.trim();
  if (newName === '') throw badRequest('newName must not be empty');
  const color = optionalHexColor(args, 'color');
  const description = optionalText(args, 'description');
  return ctx.asService(async (tx) => {
    const current = await repositoryLabel(tx, repo.id, name);
    if (!current) throw notFound('label');
    const renamed = newName !== undefined && newName !== name;
    if (renamed && (await repositoryLabel(tx, repo.id, newName))) throw conflict(`the label "${newName}" exists`);
    const { rows } = await tx.query<Label>(
      `update public.repo_label set name = $3, color = $4, description = $5 where repository_id = $1 and name = $2
       returning name, color, description`,
      [repo.id, name, renamed ? newName : name, color ?? current.color, description?.trim() ?? current.description]);
    if (renamed) {
      // The host rewrites the label on every issue of the repository that carries it.
      await tx.query(
        `update public.issue set labels = (select jsonb_agg(case when e = to_jsonb($2::text) then to_jsonb($3::text) else e end)
           from jsonb_array_elements(labels) e), source_updated_at = now()
         where repository_id = $1 and labels ? $2`, [repo.id, name, newName]);
    }
    return { label: rows[0] };
  });
};

const deleteLabel: ActionHandler = async (args, ctx) => {
  const repo = await visibleRepository(ctx, id(args, 'repositoryId'));
  const name = text(args, 'name');
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query(`delete from public.repo_label where repository_id = $1 and name = $2 returning id`, [repo.id, name]);
    if (!rows[0]) throw notFound('label');
    await tx.query(
      `update public.issue set labels = labels - $2::text, source_updated_at = now() where repository_id = $1 and labels ? $2`,
      [repo.id, name]);
    return { deleted: name };
  });
};

// ---- milestones ----

interface MilestoneRef {
  id: string;
  repository_id: string | null;
  project_id: string | null;
  external_id: string | null;
}

async function visibleMilestone(ctx: FunctionContext, milestoneId: string): Promise<MilestoneRef> {
  const { rows } = await ctx.asUser((tx) =>
    tx.query<MilestoneRef>(`select id, repository_id, project_id, external_id from public.milestone where id = $1`, [milestoneId]));
  if (!rows[0]) throw notFound('milestone');
  return rows[0];
}

async function milestoneProject(ctx: FunctionContext, milestone: MilestoneRef): Promise<string> {
  if (milestone.project_id) return milestone.project_id;
  const repo = await visibleRepository(ctx, milestone.repository_id!);
  if (!repo.project_id) throw badRequest('milestoneId names a milestone of a repository without a project');
  return repo.project_id;
}

const MILESTONE_ANSWER = `id, external_id as "externalId", repository_id as "repositoryId", number, title, description, state,
  due_on as "dueOn"`;

async function milestoneRow(tx: Tx, milestoneId: string) {
  return { milestone: (await tx.query<Row>(`select ${MILESTONE_ANSWER} from public.milestone where id = $1`, [milestoneId])).rows[0] };
}

const createMilestone: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  await visibleProject(ctx, projectId);
  const repositoryId = optionalId(args, 'repositoryId');
  if (repositoryId) await projectRepository(ctx, repositoryId, projectId);
  const title = text(args, 'title').trim();
  const description = optionalText(args, 'description') ?? '';
  const dueOn = optionalTime(args, 'dueOn') ?? null;
  return ctx.asService(async (tx) => {
    const linked = repositoryId
      ? { external: externalId('MI'), number: await nextNumber(tx, 'milestone', repositoryId) }
      : { external: null, number: null };
    const { rows } = await tx.query<{ id: string }>(
      `insert into public.milestone (repository_id, project_id, external_id, number, title, description, due_on)
       values ($1, $2, $3, $4, $5, $6, $7) returning id`,
      [repositoryId ?? null, projectId, linked.external, linked.number, title, description, dueOn]);
    return milestoneRow(tx, rows[0].id);
  });
};

const updateMilestone: ActionHandler = async (args, ctx) => {
  const milestone = await visibleMilestone(ctx, id(args, 'milestoneId'));
  const set: Record<string, unknown> = {};
  const title = optionalText(args, 'title');
  if (title !== undefined) {
    if (!title.trim()) throw badRequest('title must not be empty');
    set.title = title.trim();
  }
  const description = optionalText(args, 'description');
  if (description !== undefined) set.description = description;
  const dueOn = optionalTime(args, 'dueOn');
  if (dueOn !== undefined) set.due_on = dueOn;
  const state = optionalText(args, 'state');
  if (state !== undefined) {
    if (state !== 'open' && state !== 'closed') throw badRequest('state must be open or closed');
    set.state = state;
  }
  return ctx.asService(async (tx) => {
    const columns = Object.keys(set);
    if (columns.length) {
      await tx.query(
        `update public.milestone set ${columns.map((column, i) => `${column} = $${i + 2}`).join(', ')}, updated_at = now() where id = $1`,
        [milestone.id, ...columns.map((column) => set[column])]);
    }
    return milestoneRow(tx, milestone.id);
  });
};

const deleteMilestone: ActionHandler = async (args, ctx) => {
  const milestone = await visibleMilestone(ctx, id(args, 'milestoneId'));
  await ctx.asService((tx) => tx.query(`delete from public.milestone where id = $1`, [milestone.id]));
  return { deleted: milestone.id };
};

const bindMilestone: ActionHandler = async (args, ctx) => {
  const milestone = await visibleMilestone(ctx, id(args, 'milestoneId'));
  if (milestone.external_id !== null) throw badRequest('milestoneId is already linked to a repository');
  const repo = await projectRepository(ctx, id(args, 'repositoryId'), await milestoneProject(ctx, milestone));
  return ctx.asService(async (tx) => {
    await tx.query(
      `update public.milestone set repository_id = $2, external_id = $3, number = $4, updated_at = now() where id = $1`,
      [milestone.id, repo.id, externalId('MI'), await nextNumber(tx, 'milestone', repo.id)]);
    return milestoneRow(tx, milestone.id);
  });
};

const moveMilestone: ActionHandler = async (args, ctx) => {
  const milestone = await visibleMilestone(ctx, id(args, 'milestoneId'));
  if (milestone.external_id === null || !milestone.repository_id) throw badRequest('milestoneId is not linked to a repository');
  const target = await projectRepository(ctx, id(args, 'targetRepositoryId'), await milestoneProject(ctx, milestone));
  if (target.id === milestone.repository_id) return ctx.asService((tx) => milestoneRow(tx, milestone.id));
  return ctx.asService(async (tx) => {
    // The host cannot move a milestone: it is made again in the target, and the source's issues lose it.
    await tx.query(`update public.issue set milestone_id = null, source_updated_at = now() where milestone_id = $1 and repository_id = $2`,
      [milestone.id, milestone.repository_id]);
    await tx.query(
      `update public.milestone set repository_id = $2, external_id = $3, number = $4, updated_at = now() where id = $1`,
      [milestone.id, target.id, externalId('MI'), await nextNumber(tx, 'milestone', target.id)]);
    return milestoneRow(tx, milestone.id);
  });
};

/** Every action by name; later features add theirs to this table. */
export const WORK_ITEM_ACTIONS: Record<string, ActionHandler> = {
  setStatus,
  setPriority,
  setMilestone,
  setAssignees,
  addLabel,
  removeLabel,
  update,
  transfer,
  comment,
  create,
  delete: deleteIssue,
  publish_draft: publishDraft,
  setAgent,
  setupAgent,
  attach,
  listLabels,
  createLabel,
  updateLabel,
  deleteLabel,
  createMilestone,
  updateMilestone,
  deleteMilestone,
  bindMilestone,
  moveMilestone,
  createProjectRepo,
  ...ISSUE_RELATION_ACTIONS,
  ...PULL_REQUEST_WORK_ITEM_ACTIONS,
};

/**
 * The actions' writes with the service's rights name the caller as the acting user of their
 * transaction, so the rows the database writes for them (inbox rows) know who acted.
 */
function actingForCaller(actions: Record<string, ActionHandler>): Record<string, ActionHandler> {
  return Object.fromEntries(
    Object.entries(actions).map(([name, handler]) => [
      name,
      (args: Record<string, unknown>, ctx: FunctionContext) =>
        handler(args, {
          ...ctx,
          asService: (fn) =>
            ctx.asService(async (tx) => {
              await tx.query(`select set_config('vexlor.actor', $1, true)`, [ctx.userId]);
              return fn(tx);
            }),
        }),
    ]),
  );
}

export const workItemFunction: EdgeFunction = { actions: actingForCaller(WORK_ITEM_ACTIONS), fallback: serveAttachment };
