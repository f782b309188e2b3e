-- Sprint runs: a link of an issue to the active sprint survives a move out of it as a hidden
-- row, so the sprint's report still lists what was carried over once it is completed; one
-- burndown snapshot per UTC day of an active sprint, kept current as its issues change.

alter table public.sprint_item add column hidden boolean not null default false;

drop policy sprint_item_read on public.sprint_item;
create policy sprint_item_read on public.sprint_item for select to authenticated
  using (not hidden and private.can_see_sprint(sprint_id));

-- The status keys that count as done in a project: its options of category done, else "done".
create or replace function private.done_status_keys(p uuid) returns text[]
  language sql stable security definer set search_path = '' as $$
  select case when exists (select 1 from public.status_option o where o.project_id = p)
              then coalesce((select array_agg(o.key) from public.status_option o
                             where o.project_id = p and o.category = 'done'), '{}')
              else array['done'] end
$$;

-- Points of a sprint's issues (hidden links left out): all of them, and those in a done status.
create or replace function private.sprint_points(s uuid, out committed int, out done int)
  language sql stable security definer set search_path = '' as $$
  select coalesce(sum(coalesce(i.story_points, 0)), 0)::int,
         coalesce(sum(coalesce(i.story_points, 0)) filter (
           where i.status_label = any (private.done_status_keys(i.project_id))), 0)::int
  from public.sprint_item si join public.issue i on i.id = si.issue_id
  where si.sprint_id = s and not si.hidden
$$;

create or replace function private.snapshot_sprint(s uuid) returns void
  language plpgsql security definer set search_path = '' as $$
declare
  points record;
begin
  if not exists (select 1 from public.sprint where id = s and state = 'active') then return; end if;
  select * into points from private.sprint_points(s);
  insert into public.sprint_snapshot (sprint_id, snapshot_on, remaining_points)
  values (s, (now() at time zone 'utc')::date, points.committed - points.done)
  on conflict (sprint_id, snapshot_on) do update set remaining_points = excluded.remaining_points;
end $$;

create or replace function private.snapshot_after_item_change() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform private.snapshot_sprint(coalesce(new.sprint_id, old.sprint_id));
  return null;
end $$;

create trigger sprint_item_snapshot after insert or update or delete on public.sprint_item
  for each row execute function private.snapshot_after_item_change();

create or replace function private.snapshot_after_issue_change() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform private.snapshot_sprint(si.sprint_id)
  from public.sprint_item si join public.sprint s on s.id = si.sprint_id
  where si.issue_id = new.id and s.state = 'active';
  return null;
end $$;

create trigger issue_sprint_snapshot after update of status_label, story_points on public.issue
  for each row when (old.status_label is distinct from new.status_label or old.story_points is distinct from new.story_points)
  execute function private.snapshot_after_issue_change();
