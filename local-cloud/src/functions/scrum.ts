// `scrum`: story points, backlog ranks and sprint membership of issues; epics, their issues and
// their dependencies.
import type { ActionHandler, EdgeFunction, FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import {
  badRequest,
  conflict,
  id,
  notFound,
  optionalBoolean,
  optionalInt,
  optionalText,
  optionalTime,
  pointsOrNull,
  rankOrNull,
  text,
} from './work-args.js';
import { visibleIssue, visibleProject } from './work-item.js';

type Row = Record<string, unknown>;

const HEX_COLOUR = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

function epicColor(value: unknown): string {
  if (typeof value !== 'string' || !HEX_COLOUR.test(value)) throw badRequest('color must be a hex colour such as #5ed0b0');
  return value.toLowerCase();
}

interface SprintRef {
  id: string;
  project_id: string;
  state: string;
}

async function visibleSprint(ctx: FunctionContext, sprintId: string): Promise<SprintRef> {
  const { rows } = await ctx.asUser((tx) => tx.query<SprintRef>(`select id, project_id, state from public.sprint where id = $1`, [sprintId]));
  if (!rows[0]) throw notFound('sprint');
  return rows[0];
}

interface EpicRef {
  id: string;
  project_id: string;
}

async function visibleEpic(ctx: FunctionContext, epicId: string, field = 'epic'): Promise<EpicRef> {
  const { rows } = await ctx.asUser((tx) => tx.query<EpicRef>(`select id, project_id from public.epic where id = $1`, [epicId]));
  if (!rows[0]) throw notFound(field);
  return rows[0];
}

async function touchIssue(tx: Tx, issueId: string, set: Record<string, unknown>): Promise<Row> {
  const columns = Object.keys(set);
  const assignments = columns.map((column, i) => `${column} = $${i + 2}, `).join('');
  const { rows } = await tx.query<Row>(
    `update public.issue set ${assignments}source_updated_at = now() where id = $1 returning *`,
    [issueId, ...columns.map((column) => set[column])]);
  return rows[0];
}

const setStoryPoints: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const points = pointsOrNull(args, 'storyPoints');
  return ctx.asService(async (tx) => ({ issue: await touchIssue(tx, issue.id, { story_points: points }) }));
};

const setBacklogRank: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const rank = rankOrNull(args, 'backlogRank');
  return ctx.asService(async (tx) => ({ issue: await touchIssue(tx, issue.id, { backlog_rank: rank }) }));
};

const assignSprintItem: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const sprint = await visibleSprint(ctx, id(args, 'sprintId'));
  if (sprint.project_id !== issue.project_id) throw badRequest("sprintId is not a sprint of the issue's project");
  if (sprint.state === 'completed') throw badRequest('sprintId names a completed sprint');
  return ctx.asService(async (tx) => {
    // An issue is in at most one open sprint.
    await tx.query(
      `delete from public.sprint_item where issue_id = $1 and sprint_id <> $2
         and sprint_id in (select id from public.sprint where state in ('planned', 'active'))`, [issue.id, sprint.id]);
    await tx.query(`insert into public.sprint_item (sprint_id, issue_id) values ($1, $2) on conflict do nothing`, [sprint.id, issue.id]);
    await touchIssue(tx, issue.id, {});
    return { sprintId: sprint.id, issueId: issue.id };
  });
};

const removeSprintItem: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const sprint = await visibleSprint(ctx, id(args, 'sprintId'));
  return ctx.asService(async (tx) => {
    await tx.query(`delete from public.sprint_item where sprint_id = $1 and issue_id = $2`, [sprint.id, issue.id]);
    await touchIssue(tx, issue.id, {});
    return { sprintId: sprint.id, issueId: issue.id };
  });
};

const EPIC_COLUMNS = `id, project_id, name, description, color, start_date, target_date, "order", archived`;

const createEpic: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const name = text(args, 'name').trim();
  const description = optionalText(args, 'description') ?? '';
  const color = args.color === undefined ? '#5ed0b0' : epicColor(args.color);
  const startDate = optionalTime(args, 'startDate') ?? null;
  const targetDate = optionalTime(args, 'targetDate') ?? null;
  const order = optionalInt(args, 'order');
  await visibleProject(ctx, projectId);
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `insert into public.epic (project_id, name, description, color, start_date, target_date, "order")
       values ($1, $2, $3, $4, $5, $6, coalesce($7, (select count(*)::int from public.epic where project_id = $1)))
       returning ${EPIC_COLUMNS}`, [projectId, name, description, color, startDate, targetDate, order ?? null]);
    return { epic: rows[0] };
  });
};

const updateEpic: ActionHandler = async (args, ctx) => {
  const epic = await visibleEpic(ctx, id(args, 'epicId'));
  const set: Record<string, unknown> = {};
  const name = optionalText(args, 'name');
  if (name !== undefined) {
    if (!name.trim()) throw badRequest('name must not be empty');
    set.name = name.trim();
  }
  const description = optionalText(args, 'description');
  if (description !== undefined) set.description = description;
  if (args.color !== undefined) set.color = epicColor(args.color);
  const startDate = optionalTime(args, 'startDate');
  if (startDate !== undefined) set.start_date = startDate;
  const targetDate = optionalTime(args, 'targetDate');
  if (targetDate !== undefined) set.target_date = targetDate;
  const order = optionalInt(args, 'order');
  if (order !== undefined) set['"order"'] = order;
  const archived = optionalBoolean(args, 'archived');
  if (archived !== undefined) set.archived = archived;
  return ctx.asService(async (tx) => {
    const columns = Object.keys(set);
    const assignments = columns.map((column, i) => `${column} = $${i + 2}`).join(', ');
    const { rows } = await tx.query<Row>(
      columns.length
        ? `update public.epic set ${assignments} where id = $1 returning ${EPIC_COLUMNS}`
        : `select ${EPIC_COLUMNS} from public.epic where id = $1`,
      [epic.id, ...columns.map((column) => set[column])]);
    return { epic: rows[0] };
  });
};

const assignEpicItem: ActionHandler = async (args, ctx) => {
  const epic = await visibleEpic(ctx, id(args, 'epicId'));
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  if (epic.project_id !== issue.project_id) throw badRequest("issueId is not an issue of the epic's project");
  await ctx.asService((tx) =>
    tx.query(`insert into public.epic_item (epic_id, issue_id) values ($1, $2) on conflict do nothing`, [epic.id, issue.id]));
  return { epicId: epic.id, issueId: issue.id };
};

const removeEpicItem: ActionHandler = async (args, ctx) => {
  const epic = await visibleEpic(ctx, id(args, 'epicId'));
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  await ctx.asService((tx) => tx.query(`delete from public.epic_item where epic_id = $1 and issue_id = $2`, [epic.id, issue.id]));
  return { epicId: epic.id, issueId: issue.id };
};

const addEpicDependency: ActionHandler = async (args, ctx) => {
  const epic = await visibleEpic(ctx, id(args, 'epicId'));
  const other = await visibleEpic(ctx, id(args, 'dependsOnEpicId'));
  if (epic.project_id !== other.project_id) throw conflict('an epic can depend only on an epic of its own project');
  if (epic.id === other.id) throw conflict('an epic cannot depend on itself');
  return ctx.asService(async (tx) => {
    // A cycle: the other epic already depends, directly or not, on this one.
    const { rows } = await tx.query(
      `with recursive reach(id) as (
         select depends_on_epic_id from public.epic_dependency where epic_id = $1
         union select d.depends_on_epic_id from public.epic_dependency d join reach r on d.epic_id = r.id)
       select 1 from reach where id = $2 limit 1`, [other.id, epic.id]);
    if (rows[0]) throw conflict('the dependency would make a cycle');
    const inserted = await tx.query<Row>(
      `insert into public.epic_dependency (epic_id, depends_on_epic_id) values ($1, $2) on conflict do nothing
       returning id, epic_id, depends_on_epic_id`, [epic.id, other.id]);
    const row = inserted.rows[0] ?? (await tx.query<Row>(
      `select id, epic_id, depends_on_epic_id from public.epic_dependency where epic_id = $1 and depends_on_epic_id = $2`,
      [epic.id, other.id])).rows[0];
    return { dependency: row };
  });
};

const removeEpicDependency: ActionHandler = async (args, ctx) => {
  const epic = await visibleEpic(ctx, id(args, 'epicId'));
  const other = await visibleEpic(ctx, id(args, 'dependsOnEpicId'));
  await ctx.asService((tx) =>
    tx.query(`delete from public.epic_dependency where epic_id = $1 and depends_on_epic_id = $2`, [epic.id, other.id]));
  return { epicId: epic.id, dependsOnEpicId: other.id };
};

/** Every action by name; later features add theirs to this table. */
export const SCRUM_ACTIONS: Record<string, ActionHandler> = {
  set_story_points: setStoryPoints,
  set_backlog_rank: setBacklogRank,
  assign_sprint_item: assignSprintItem,
  remove_sprint_item: removeSprintItem,
  create_epic: createEpic,
  update_epic: updateEpic,
  assign_epic_item: assignEpicItem,
  remove_epic_item: removeEpicItem,
  add_epic_dependency: addEpicDependency,
  remove_epic_dependency: removeEpicDependency,
};

export const scrumFunction: EdgeFunction = { actions: SCRUM_ACTIONS };
