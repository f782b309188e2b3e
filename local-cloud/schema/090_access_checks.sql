-- Access ends with membership, and tables change only through their checks.

-- Whether a given user (not the caller) sees a project: a member of it or of its workspace.
create or replace function private.user_sees_project(u uuid, p uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.project_membership pm where pm.project_id = p and pm.user_id = u)
      or exists (select 1 from public.project pr join public.membership m on m.workspace_id = pr.workspace_id
                 where pr.id = p and m.user_id = u)
$$;

-- A user who no longer sees a project loses their memberships of its channels and what hangs off
-- them (read states of channels and threads), so a private channel's audience ends with the access.
create or replace function private.drop_channel_rows_of(u uuid) returns void
  language plpgsql security definer set search_path = '' as $$
begin
  delete from public.channel_membership cm using public.channel ch
   where cm.channel_id = ch.id and cm.user_id = u and not private.user_sees_project(u, ch.project_id);
  delete from public.channel_read_state rs using public.channel ch
   where rs.channel_id = ch.id and rs.user_id = u and not private.user_sees_project(u, ch.project_id);
  delete from public.thread_read_state ts using public.message m, public.channel ch
   where ts.thread_root_id = m.id and m.channel_id = ch.id and ts.user_id = u
     and not private.user_sees_project(u, ch.project_id);
end $$;

-- Every change of who may see what tells the realtime hub, which re-checks the joins of the user
-- named (of everybody for an empty payload) when the transaction commits.
create or replace function private.membership_changed() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' or (tg_op = 'UPDATE' and (new.user_id <> old.user_id or new.role <> old.role)) then
    perform private.drop_channel_rows_of(old.user_id);
    perform pg_notify('local_cloud_access', old.user_id::text);
  end if;
  return null;
end $$;
drop trigger if exists membership_access_changed on public.membership;
create trigger membership_access_changed after update or delete on public.membership
  for each row execute function private.membership_changed();
drop trigger if exists project_membership_access_changed on public.project_membership;
create trigger project_membership_access_changed after update or delete on public.project_membership
  for each row execute function private.membership_changed();

create or replace function private.access_changed_for_all() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform pg_notify('local_cloud_access', '');
  return null;
end $$;
drop trigger if exists project_access_changed on public.project;
create trigger project_access_changed after delete or update of workspace_id on public.project
  for each statement execute function private.access_changed_for_all();

create or replace function private.channel_membership_changed() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform pg_notify('local_cloud_access', old.user_id::text);
  return null;
end $$;
drop trigger if exists channel_membership_access_changed on public.channel_membership;
create trigger channel_membership_access_changed after delete on public.channel_membership
  for each row execute function private.channel_membership_changed();

-- Everyone who sees a channel: the same rule as `private.can_see_channel`, for any user. A private
-- channel's member who lost the project is not in its audience, whatever rows are left.
create or replace function private.channel_audience(c uuid) returns table (user_id uuid)
  language sql stable security definer set search_path = '' as $$
  select cm.user_id from public.channel ch join public.channel_membership cm on cm.channel_id = ch.id
   where ch.id = c and ch.kind <> 'public' and private.user_sees_project(cm.user_id, ch.project_id)
  union
  select pm.user_id from public.channel ch join public.project_membership pm on pm.project_id = ch.project_id
   where ch.id = c and ch.kind = 'public'
  union
  select m.user_id from public.channel ch join public.project p on p.id = ch.project_id
    join public.membership m on m.workspace_id = p.workspace_id
   where ch.id = c and ch.kind = 'public'
$$;

-- Rows left behind by removals made before this file.
delete from public.channel_membership cm using public.channel ch
 where cm.channel_id = ch.id and not private.user_sees_project(cm.user_id, ch.project_id);

-- Shared-document updates are written only by `collab-update` (through `private.collab_append`,
-- which checks the update, the document and the caller) and by the service.
drop policy if exists yjs_doc_update_append on public.yjs_doc_update;
revoke insert on public.yjs_doc_update from authenticated, anon;
revoke usage on sequence public.yjs_doc_update_id_seq from authenticated, anon;

-- A reaction to a comment may name its author, but only as the caller.
grant insert (comment_id, user_id, emoji) on public.comment_reaction to authenticated;
drop policy if exists comment_reaction_insert on public.comment_reaction;
create policy comment_reaction_insert on public.comment_reaction for insert to authenticated
  with check (user_id = auth.uid() and private.can_see_comment(comment_id));

-- Account names are unique regardless of case. Names taken twice before this file get a number.
do $$
declare
  r record;
  n int;
  candidate text;
begin
  for r in
    select u.id, u.account_name from public.users u
     where exists (select 1 from public.users o where lower(o.account_name) = lower(u.account_name)
                     and (o.created_at, o.id) < (u.created_at, u.id))
  loop
    n := 2;
    loop
      candidate := r.account_name || '-' || n;
      exit when not exists (select 1 from public.users o where lower(o.account_name) = lower(candidate));
      n := n + 1;
    end loop;
    update public.users set account_name = candidate where id = r.id;
  end loop;
end $$;
create unique index if not exists users_account_name_unique on public.users (lower(account_name));

-- A new account's profile: an account name asked for must be free; one taken from the e-mail
-- address gets a number when another account already has it.
create or replace function private.create_profile() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  asked text := nullif(btrim(new.raw_user_meta_data ->> 'account_name'), '');
  base text := split_part(new.email, '@', 1);
  name text;
  n int := 2;
begin
  if asked is not null then
    if exists (select 1 from public.users where lower(account_name) = lower(asked)) then
      raise exception 'account name "%" is already taken', asked using errcode = '23505';
    end if;
    name := asked;
  else
    name := base;
    while exists (select 1 from public.users where lower(account_name) = lower(name)) loop
      name := base || '-' || n;
      n := n + 1;
    end loop;
  end if;
  insert into public.users (id, email, display_name, account_name)
  values (new.id, new.email, nullif(new.raw_user_meta_data ->> 'display_name', ''), name);
  return new;
end $$;
