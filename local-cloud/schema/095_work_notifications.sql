-- Inbox rows of work items: an issue assigned to someone by another member gives the assignee an
-- "assigned" row; an issue comment that names members ("@account") gives each of them who can see
-- the project a "mention" row. Rows follow the members' own actions only: the acting user is the
-- signed-in caller, or the caller a server function acts for (`vexlor.actor`, set for its
-- transaction); never for the actor themselves, never for rows written without an actor.

create or replace function private.work_actor() returns uuid
  language sql stable set search_path = '' as $$
  select coalesce(auth.uid(), nullif(current_setting('vexlor.actor', true), '')::uuid)
$$;

-- Whether a user sees a project: a member of it or of its workspace.
create or replace function private.user_sees_project(u uuid, p uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.project_membership pm where pm.project_id = p and pm.user_id = u)
      or exists (select 1 from public.project pr join public.membership m on m.workspace_id = pr.workspace_id
                  where pr.id = p and m.user_id = u)
$$;

create or replace function private.issue_heading(i public.issue) returns text
  language sql immutable set search_path = '' as $$
  select case when i.number is null then i.title else '#' || i.number::text || ' ' || i.title end
$$;

create or replace function private.issue_assigned_notify() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  actor uuid := private.work_actor();
begin
  if actor is null or new.assignee_user_id is null or new.assignee_user_id = actor then return null; end if;
  if tg_op = 'UPDATE' and old.assignee_user_id is not distinct from new.assignee_user_id then return null; end if;
  if not private.user_sees_project(new.assignee_user_id, new.project_id) then return null; end if;
  insert into public.notification (recipient_user_id, type, workspace_id, project_id, actor_user_id, actor_login,
                                   subject_type, subject_id, title, snippet, url)
  select new.assignee_user_id, 'assigned', p.workspace_id, new.project_id, actor,
         (select u.account_name from public.users u where u.id = actor),
         'issue', new.id::text, private.issue_heading(new), '', '/issues/' || new.id::text
    from public.project p where p.id = new.project_id;
  return null;
end $$;
create trigger issue_assigned_notify after insert or update of assignee_user_id on public.issue
  for each row execute function private.issue_assigned_notify();

create or replace function private.issue_comment_notify() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  actor uuid := private.work_actor();
  i public.issue;
  names text[];
begin
  if actor is null then return null; end if;
  names := array(select lower(m[1]) from regexp_matches(new.body, '(?<![A-Za-z0-9])@([A-Za-z0-9_-]+)', 'g') m);
  if cardinality(names) = 0 then return null; end if;
  select * into i from public.issue where id = new.issue_id;
  insert into public.notification (recipient_user_id, type, workspace_id, project_id, actor_user_id, actor_login,
                                   subject_type, subject_id, title, snippet, url)
  select u.id, 'mention', p.workspace_id, i.project_id, actor,
         (select a.account_name from public.users a where a.id = actor),
         'issue_comment', new.id::text, private.issue_heading(i), left(new.body, 280),
         '/issues/' || i.id::text || '?comment=' || new.id::text
    from public.users u join public.project p on p.id = i.project_id
   where lower(u.account_name) = any(names) and u.id <> actor and private.user_sees_project(u.id, i.project_id);
  return null;
end $$;
create trigger issue_comment_notify after insert on public.comment
  for each row execute function private.issue_comment_notify();
