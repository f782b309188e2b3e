// `manage`: project administration. Each action is one entry of `MANAGE_ACTIONS`.
import type { ActionHandler, EdgeFunction } from '../functions.js';
import { badRequest, conflict, id, optionalInt, text } from './work-args.js';
import { updateProjectSettings } from './manage-project-settings.js';
import { MEMBER_ACTIONS } from './members.js';
import { PROJECT_ACTIONS } from './projects.js';
import { PULL_REQUEST_MANAGE_ACTIONS } from './pull-requests.js';
import { DEFAULT_STATUS_ROWS, visibleProject } from './work-item.js';

const STATUS_KEY = /^[a-z0-9][a-z0-9-]*$/;
const CATEGORIES = ['backlog', 'todo', 'in_progress', 'done'];
const HEX_COLOUR = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

/**
 * A new status of a project. A project without statuses of its own first gets the defaults; a
 * status that does not close issues goes before the first closing one, so lists keep Done last.
 */
const defineStatus: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const key = text(args, 'key');
  if (!STATUS_KEY.test(key)) throw badRequest('key must be lower-case letters, digits and "-"');
  const displayName = text(args, 'displayName').trim();
  const color = text(args, 'color');
  if (!HEX_COLOUR.test(color)) throw badRequest('color must be a hex colour such as #3fb97f');
  const category = text(args, 'category');
  if (!CATEGORIES.includes(category)) throw badRequest(`category must be one of ${CATEGORIES.join(', ')}`);
  const order = optionalInt(args, 'order');
  await visibleProject(ctx, projectId);
  return ctx.asService(async (tx) => {
    const existing = await tx.query<{ key: string; category: string; order: number }>(
      `select key, category, "order" from public.status_option where project_id = $1 order by "order"`, [projectId]);
    if (!existing.rows.length) {
      for (const [index, row] of DEFAULT_STATUS_ROWS.entries()) {
        await tx.query(
          `insert into public.status_option (project_id, key, display_name, color, category, "order") values ($1, $2, $3, $4, $5, $6)`,
          [projectId, row.key, row.display_name, row.color, row.category, index]);
      }
    }
    const rows = existing.rows.length
      ? existing.rows
      : DEFAULT_STATUS_ROWS.map((row, index) => ({ key: row.key, category: row.category, order: index }));
    if (rows.some((row) => row.key === key)) throw conflict(`the status "${key}" exists`);
    const firstClosing = rows.find((row) => row.category === 'done' || row.category === 'canceled');
    let position = order ?? rows.length;
    if (category !== 'done' && firstClosing && firstClosing.order <= position) position = firstClosing.order;
    await tx.query(`update public.status_option set "order" = "order" + 1 where project_id = $1 and "order" >= $2`, [projectId, position]);
    const inserted = await tx.query(
      `insert into public.status_option (project_id, key, display_name, color, category, "order") values ($1, $2, $3, $4, $5, $6)
       returning key, display_name as "displayName", color, category, "order"`, [projectId, key, displayName, color, category, position]);
    return { status: inserted.rows[0] };
  });
};

/** Every action by name; later features add theirs to this table. */
export const MANAGE_ACTIONS: Record<string, ActionHandler> = {
  define_status: defineStatus,
  update_project_settings: (args, ctx) => updateProjectSettings(ctx, args),
  ...MEMBER_ACTIONS,
  ...PROJECT_ACTIONS,
  ...PULL_REQUEST_MANAGE_ACTIONS,
};

export const manageFunction: EdgeFunction = { actions: MANAGE_ACTIONS };
