-- A new project within the plan's project limit, checked and inserted in one call: the workspace row
-- is locked so two creations cannot both take the last place. Null when the workspace is unknown or
-- full. A function, so its statements are planned once per session rather than on every creation.
create or replace function private.insert_project_within_limit(
  workspace uuid, project_name text, project_key text, project_description text, project_color text, project_mode text
) returns uuid language plpgsql set search_path = '' as $$
declare
  plan_limit int;
  inserted uuid;
begin
  select bp.project_limit into plan_limit
    from public.workspace w join public.billing_plan bp on bp.id = w.plan
   where w.id = workspace
     for update of w;
  if not found then return null; end if;
  if plan_limit is not null and plan_limit <= (select count(*) from public.project p where p.workspace_id = workspace) then
    return null;
  end if;
  insert into public.project (workspace_id, name, key, description, color, mode)
  values (workspace, project_name, project_key, project_description, project_color, project_mode)
  returning id into inserted;
  return inserted;
end $$;
revoke execute on function private.insert_project_within_limit(uuid, text, text, text, text, text) from public, anon, authenticated;
