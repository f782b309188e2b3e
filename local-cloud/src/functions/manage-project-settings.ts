import { FunctionError, stringArg, type FunctionContext } from '../functions.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/**
 * `manage` `update_project_settings`: merges the given top-level keys into the project's display
 * settings (one row per project, made on first write). Owners and admins of the project or of its
 * workspace only. Answers the merged settings.
 */
export async function updateProjectSettings(ctx: FunctionContext, body: Record<string, unknown>): Promise<{ settings: Record<string, unknown> }> {
  const projectId = stringArg(body, 'projectId');
  if (!UUID.test(projectId)) throw new FunctionError(400, 'projectId must be a UUID');
  const settings = body.settings;
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) throw new FunctionError(400, 'settings must be an object');
  return ctx.asService(async (tx) => {
    const allowed = await tx.query<{ ok: boolean }>(
      `select exists (select 1 from public.project_membership pm where pm.project_id = p.id and pm.user_id = $2 and pm.role in ('owner', 'admin'))
           or exists (select 1 from public.membership m where m.workspace_id = p.workspace_id and m.user_id = $2 and m.role in ('owner', 'admin')) as ok
       from public.project p where p.id = $1::uuid`,
      [projectId, ctx.userId],
    );
    if (!allowed.rows.length) throw new FunctionError(404, 'project not found');
    if (!allowed.rows[0].ok) throw new FunctionError(403, 'only owners and admins change project settings');
    const merged = await tx.query<{ settings: Record<string, unknown> }>(
      `insert into public.display_setting (scope, scope_id, settings) values ('project', $1::uuid, $2::jsonb)
       on conflict (scope, scope_id) do update set settings = public.display_setting.settings || excluded.settings, updated_at = now()
       returning settings`,
      [projectId, JSON.stringify(settings)],
    );
    return { settings: merged.rows[0].settings };
  });
}
