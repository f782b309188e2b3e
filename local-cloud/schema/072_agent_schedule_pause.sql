-- A schedule whose owner no longer sees its project (neither a member of it nor of its workspace)
-- pauses at once with the reason `owner_left`, and its runs still waiting for the owner's device
-- are skipped: no other device may claim them. The scheduler and the claim check the same at their
-- own times; this makes the pause visible as soon as the owner leaves.

create or replace function private.pause_schedules_of_leaver(p_user uuid, p_workspace uuid, p_project uuid) returns void
  language plpgsql security definer set search_path = '' as $$
declare
  gone uuid[];
begin
  select array_agg(sc.id) into gone
    from public.agent_schedule sc join public.project p on p.id = sc.project_id
   where sc.owner_id = p_user and sc.status <> 'archived'
     and (p_project is null or sc.project_id = p_project)
     and (p_workspace is null or p.workspace_id = p_workspace)
     and not exists (select 1 from public.project_membership pm where pm.project_id = sc.project_id and pm.user_id = p_user)
     and not exists (select 1 from public.membership m where m.workspace_id = p.workspace_id and m.user_id = p_user);
  if gone is null then
    return;
  end if;
  update public.agent_session set status = 'skipped', error = 'owner_left', updated_at = now(), last_activity_at = now()
   where schedule_id = any(gone) and status = 'queued';
  update public.agent_schedule
     set status = 'paused', paused_reason = '{"type": "owner_left"}'::jsonb, next_run_at = null, updated_at = now()
   where id = any(gone);
end $$;

create or replace function private.agent_schedule_left_project() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform private.pause_schedules_of_leaver(old.user_id, null, old.project_id);
  return null;
end $$;
create trigger agent_schedule_left_project after delete on public.project_membership
  for each row execute function private.agent_schedule_left_project();

create or replace function private.agent_schedule_left_workspace() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform private.pause_schedules_of_leaver(old.user_id, old.workspace_id, null);
  return null;
end $$;
create trigger agent_schedule_left_workspace after delete on public.membership
  for each row execute function private.agent_schedule_left_workspace();
