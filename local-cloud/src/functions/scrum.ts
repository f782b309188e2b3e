// `scrum`: story points, backlog ranks and sprint membership of issues; sprints and their runs;
// epics, their issues and their dependencies.
import type { ActionHandler, EdgeFunction, FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import {
  badRequest,
  conflict,
  id,
  notFound,
  optionalBoolean,
  optionalSignedInt,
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

// A move out of the running sprint keeps its link as a hidden row: once the sprint is completed
// the row shows again, so the sprint's report lists the issue as carried over.
async function leaveSprints(tx: Tx, issueId: string, where: string, params: unknown[]): Promise<void> {
  await tx.query(
    `update public.sprint_item set hidden = true where issue_id = $1 and not hidden ${where}
       and sprint_id in (select id from public.sprint where state = 'active')`, [issueId, ...params]);
  await tx.query(
    `delete from public.sprint_item where issue_id = $1 ${where}
       and sprint_id in (select id from public.sprint where state = 'planned')`, [issueId, ...params]);
}

const assignSprintItem: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const sprint = await visibleSprint(ctx, id(args, 'sprintId'));
  if (sprint.project_id !== issue.project_id) throw badRequest("sprintId is not a sprint of the issue's project");
  if (sprint.state === 'completed') throw badRequest('sprintId names a completed sprint');
  return ctx.asService(async (tx) => {
    // An issue is in at most one open sprint.
    await leaveSprints(tx, issue.id, 'and sprint_id <> $2', [sprint.id]);
    await tx.query(
      `insert into public.sprint_item (sprint_id, issue_id) values ($1, $2)
       on conflict (sprint_id, issue_id) do update set hidden = false where public.sprint_item.hidden`, [sprint.id, issue.id]);
    await touchIssue(tx, issue.id, {});
    return { sprintId: sprint.id, issueId: issue.id };
  });
};

const removeSprintItem: ActionHandler = async (args, ctx) => {
  const issue = await visibleIssue(ctx, id(args, 'issueId'));
  const sprint = await visibleSprint(ctx, id(args, 'sprintId'));
  return ctx.asService(async (tx) => {
    if (sprint.state === 'completed') {
      await tx.query(`delete from public.sprint_item where sprint_id = $1 and issue_id = $2`, [sprint.id, issue.id]);
    } else {
      await leaveSprints(tx, issue.id, 'and sprint_id = $2', [sprint.id]);
    }
    await touchIssue(tx, issue.id, {});
    return { sprintId: sprint.id, issueId: issue.id };
  });
};

const SPRINT_COLUMNS = 'id, project_id, name, goal, state, start_date, end_date, committed_points, completed_points, created_at';

const createSprint: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const name = text(args, 'name').trim();
  const goal = optionalText(args, 'goal')?.trim() || null;
  const startDate = optionalTime(args, 'startDate') ?? null;
  const endDate = optionalTime(args, 'endDate') ?? null;
  if (startDate && endDate && Date.parse(endDate) < Date.parse(startDate)) throw badRequest('endDate must not be before startDate');
  await visibleProject(ctx, projectId);
  return ctx.asService(async (tx) => {
    const { rows } = await tx.query<Row>(
      `insert into public.sprint (project_id, name, goal, state, start_date, end_date)
       values ($1, $2, $3, 'planned', $4, $5) returning ${SPRINT_COLUMNS}`, [projectId, name, goal, startDate, endDate]);
    return { sprint: rows[0] };
  });
};

const transitionSprint: ActionHandler = async (args, ctx) => {
  const sprint = await visibleSprint(ctx, id(args, 'sprintId'));
  const state = text(args, 'state');
  if (state !== 'active' && state !== 'completed') throw badRequest('state must be active or completed');
  const from = state === 'active' ? 'planned' : 'active';
  if (sprint.state !== from) throw conflict(`a ${sprint.state} sprint cannot become ${state}`);
  return ctx.asService(async (tx) => {
    // Lock the project's sprints so two starts cannot both pass the check below.
    await tx.query(`select id from public.sprint where project_id = $1 for update`, [sprint.project_id]);
    const current = (await tx.query<{ state: string }>(`select state from public.sprint where id = $1`, [sprint.id])).rows[0];
    if (current?.state !== from) throw conflict(`a ${current?.state ?? 'deleted'} sprint cannot become ${state}`);
    const points = (await tx.query<{ committed: number; done: number }>(`select * from private.sprint_points($1)`, [sprint.id])).rows[0];
    let row: Row;
    if (state === 'active') {
      const running = await tx.query(
        `select 1 from public.sprint where project_id = $1 and state = 'active' and id <> $2`, [sprint.project_id, sprint.id]);
      if (running.rows[0]) throw conflict('another sprint of this project is active');
      row = (await tx.query<Row>(
        `update public.sprint set state = 'active', committed_points = $2 where id = $1 returning ${SPRINT_COLUMNS}`,
        [sprint.id, points.committed])).rows[0];
      await tx.query(`select private.snapshot_sprint($1)`, [sprint.id]);
    } else {
      await tx.query(`select private.snapshot_sprint($1)`, [sprint.id]);
      row = (await tx.query<Row>(
        `update public.sprint set state = 'completed', completed_points = $2 where id = $1 returning ${SPRINT_COLUMNS}`,
        [sprint.id, points.done])).rows[0];
      // What was moved out while it ran shows again, as carried over.
      const shown = await tx.query<{ issue_id: string }>(
        `update public.sprint_item set hidden = false where sprint_id = $1 and hidden returning issue_id`, [sprint.id]);
      for (const { issue_id } of shown.rows) await touchIssue(tx, issue_id, {});
    }
    return { sprint: row };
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
  const order = optionalSignedInt(args, 'order');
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
  const order = optionalSignedInt(args, 'order');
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
  create_sprint: createSprint,
  transition_sprint: transitionSprint,
  create_epic: createEpic,
  update_epic: updateEpic,
  assign_epic_item: assignEpicItem,
  remove_epic_item: removeEpicItem,
  add_epic_dependency: addEpicDependency,
  remove_epic_dependency: removeEpicDependency,
};

export const scrumFunction: EdgeFunction = { actions: SCRUM_ACTIONS };
