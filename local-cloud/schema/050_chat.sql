-- Chat: channels, memberships, messages with attachments, reactions and pins, read marks, and the
-- inbox notifications that messages give. Every table has row-level security; clients write
-- messages, attachments, reactions, pins and their own read marks, the `chat` function the rest.

create table public.channel (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null,
  kind text not null check (kind in ('public', 'private', 'dm', 'group_dm')),
  name text,
  topic text,
  description text,
  created_by uuid,
  archived boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint channel_project_id_fkey foreign key (project_id) references public.project(id) on delete cascade,
  constraint channel_created_by_fkey foreign key (created_by) references public.users(id) on delete set null,
  constraint channel_topic_has_name check (kind in ('dm', 'group_dm') or (name is not null and length(btrim(name)) between 1 and 80))
);
-- Topic channel names are unique within a project among the live ones (case ignored).
create unique index channel_live_topic_name on public.channel (project_id, lower(btrim(name)))
  where kind in ('public', 'private') and not archived;

create table public.channel_membership (
  id uuid primary key default gen_random_uuid(),
  channel_id uuid not null,
  user_id uuid not null,
  notify_pref text not null default 'mentions' check (notify_pref in ('all', 'mentions', 'none')),
  created_at timestamptz not null default now(),
  constraint channel_membership_channel_id_fkey foreign key (channel_id) references public.channel(id) on delete cascade,
  constraint channel_membership_user_id_fkey foreign key (user_id) references public.users(id) on delete cascade,
  unique (channel_id, user_id)
);

create table public.message (
  id uuid primary key default gen_random_uuid(),
  channel_id uuid not null,
  author_id uuid not null,
  body text not null default '',
  thread_root_id uuid,
  also_sent_to_channel boolean not null default false,
  share_reference jsonb,
  edited_at timestamptz,
  created_at timestamptz not null default clock_timestamp(),
  updated_at timestamptz not null default clock_timestamp(),
  constraint message_channel_id_fkey foreign key (channel_id) references public.channel(id) on delete cascade,
  constraint message_author_id_fkey foreign key (author_id) references public.users(id) on delete cascade,
  constraint message_thread_root_id_fkey foreign key (thread_root_id) references public.message(id) on delete cascade
);
create index message_channel_created on public.message (channel_id, created_at desc);
create index message_thread_root on public.message (thread_root_id) where thread_root_id is not null;

create table public.message_attachment (
  id uuid primary key default gen_random_uuid(),
  message_id uuid not null,
  path text not null,
  file_name text not null,
  mime_type text not null default 'application/octet-stream',
  size_bytes bigint not null default 0 check (size_bytes >= 0),
  created_at timestamptz not null default now(),
  constraint message_attachment_message_id_fkey foreign key (message_id) references public.message(id) on delete cascade
);
create index message_attachment_message on public.message_attachment (message_id);

create table public.message_reaction (
  id uuid primary key default gen_random_uuid(),
  message_id uuid not null,
  user_id uuid not null,
  emoji text not null check (length(emoji) between 1 and 32),
  created_at timestamptz not null default clock_timestamp(),
  constraint message_reaction_message_id_fkey foreign key (message_id) references public.message(id) on delete cascade,
  constraint message_reaction_user_id_fkey foreign key (user_id) references public.users(id) on delete cascade,
  unique (message_id, user_id, emoji)
);

create table public.message_pin (
  id uuid primary key default gen_random_uuid(),
  message_id uuid not null,
  pinned_by uuid not null,
  created_at timestamptz not null default clock_timestamp(),
  constraint message_pin_message_id_fkey foreign key (message_id) references public.message(id) on delete cascade,
  constraint message_pin_pinned_by_fkey foreign key (pinned_by) references public.users(id) on delete cascade
);

create table public.channel_read_state (
  channel_id uuid not null,
  user_id uuid not null,
  last_read_at timestamptz not null,
  updated_at timestamptz not null default now(),
  primary key (channel_id, user_id),
  constraint channel_read_state_channel_id_fkey foreign key (channel_id) references public.channel(id) on delete cascade,
  constraint channel_read_state_user_id_fkey foreign key (user_id) references public.users(id) on delete cascade
);

create table public.thread_read_state (
  thread_root_id uuid not null,
  user_id uuid not null,
  last_read_at timestamptz not null,
  updated_at timestamptz not null default now(),
  primary key (thread_root_id, user_id),
  constraint thread_read_state_thread_root_id_fkey foreign key (thread_root_id) references public.message(id) on delete cascade,
  constraint thread_read_state_user_id_fkey foreign key (user_id) references public.users(id) on delete cascade
);

-- The inbox: rows addressed to one user, written by the server (triggers and functions) only.
create table public.notification (
  id uuid primary key default gen_random_uuid(),
  recipient_user_id uuid not null,
  type text not null,
  workspace_id uuid,
  project_id uuid,
  actor_user_id uuid,
  actor_login text,
  subject_type text,
  subject_id text,
  title text not null default '',
  snippet text not null default '',
  url text,
  read_at timestamptz,
  created_at timestamptz not null default clock_timestamp(),
  constraint notification_recipient_user_id_fkey foreign key (recipient_user_id) references public.users(id) on delete cascade,
  constraint notification_workspace_id_fkey foreign key (workspace_id) references public.workspace(id) on delete cascade,
  constraint notification_project_id_fkey foreign key (project_id) references public.project(id) on delete cascade,
  constraint notification_actor_user_id_fkey foreign key (actor_user_id) references public.users(id) on delete set null
);
create index notification_recipient_created on public.notification (recipient_user_id, created_at desc);

-- Who sees a channel: public channels every member of the project, the others only their members.
create or replace function private.can_see_channel(c uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.channel ch
    where ch.id = c and private.can_see_project(ch.project_id)
      and (ch.kind = 'public'
           or exists (select 1 from public.channel_membership cm where cm.channel_id = ch.id and cm.user_id = auth.uid())))
$$;
-- A channel one may write into: visible and not archived.
create or replace function private.can_write_channel(c uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select private.can_see_channel(c) and exists (select 1 from public.channel ch where ch.id = c and not ch.archived)
$$;
-- The same tests for a channel id given as text (storage folders, realtime topics): false unless a UUID.
create or replace function private.can_see_channel_text(c text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select case when c ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then private.can_see_channel(c::uuid) else false end
$$;
create or replace function private.can_write_channel_text(c text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select case when c ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then private.can_write_channel(c::uuid) else false end
$$;
create or replace function private.message_channel(m uuid) returns uuid
  language sql stable security definer set search_path = '' as $$
  select channel_id from public.message where id = m
$$;

alter table public.channel enable row level security;
alter table public.channel_membership enable row level security;
alter table public.message enable row level security;
alter table public.message_attachment enable row level security;
alter table public.message_reaction enable row level security;
alter table public.message_pin enable row level security;
alter table public.channel_read_state enable row level security;
alter table public.thread_read_state enable row level security;
alter table public.notification enable row level security;

create policy channel_read on public.channel for select to authenticated using (private.can_see_channel(id));

create policy channel_membership_own on public.channel_membership for select to authenticated using (user_id = auth.uid());

create policy message_read on public.message for select to authenticated using (private.can_see_channel(channel_id));
create policy message_insert on public.message for insert to authenticated
  with check (author_id = auth.uid() and private.can_write_channel(channel_id)
              and (thread_root_id is null or private.message_channel(thread_root_id) = channel_id));
create policy message_update_own on public.message for update to authenticated
  using (author_id = auth.uid()) with check (author_id = auth.uid());
create policy message_delete_own on public.message for delete to authenticated using (author_id = auth.uid());

create policy message_attachment_read on public.message_attachment for select to authenticated
  using (private.can_see_channel(private.message_channel(message_id)));
-- Attachments of one's own message, pointing into one's own folder of that message's channel.
create policy message_attachment_insert on public.message_attachment for insert to authenticated
  with check (exists (select 1 from public.message m
                      where m.id = message_id and m.author_id = auth.uid()
                        and split_part(path, '/', 1) = m.channel_id::text
                        and split_part(path, '/', 2) = auth.uid()::text));

create policy message_reaction_read on public.message_reaction for select to authenticated
  using (private.can_see_channel(private.message_channel(message_id)));
create policy message_reaction_insert on public.message_reaction for insert to authenticated
  with check (user_id = auth.uid() and private.can_write_channel(private.message_channel(message_id)));
create policy message_reaction_delete_own on public.message_reaction for delete to authenticated using (user_id = auth.uid());

-- Any member of the channel pins and unpins.
create policy message_pin_read on public.message_pin for select to authenticated
  using (private.can_see_channel(private.message_channel(message_id)));
create policy message_pin_insert on public.message_pin for insert to authenticated
  with check (pinned_by = auth.uid() and private.can_write_channel(private.message_channel(message_id)));
create policy message_pin_delete on public.message_pin for delete to authenticated
  using (private.can_see_channel(private.message_channel(message_id)));

create policy channel_read_state_own on public.channel_read_state for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid() and private.can_see_channel(channel_id));
create policy thread_read_state_own on public.thread_read_state for all to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid() and private.can_see_channel(private.message_channel(thread_root_id)));

create policy notification_own_read on public.notification for select to authenticated using (recipient_user_id = auth.uid());
create policy notification_own_update on public.notification for update to authenticated
  using (recipient_user_id = auth.uid()) with check (recipient_user_id = auth.uid());
create policy notification_own_delete on public.notification for delete to authenticated using (recipient_user_id = auth.uid());

grant select on public.channel, public.channel_membership, public.message, public.message_attachment,
  public.message_reaction, public.message_pin, public.channel_read_state, public.thread_read_state,
  public.notification to authenticated;
grant insert (channel_id, author_id, body, thread_root_id, also_sent_to_channel) on public.message to authenticated;
grant update (body, edited_at) on public.message to authenticated;
grant delete on public.message to authenticated;
grant insert (message_id, path, file_name, mime_type, size_bytes) on public.message_attachment to authenticated;
grant insert (message_id, user_id, emoji) on public.message_reaction to authenticated;
grant delete on public.message_reaction to authenticated;
grant insert (message_id, pinned_by) on public.message_pin to authenticated;
grant delete on public.message_pin to authenticated;
grant insert, update (channel_id, user_id, last_read_at, updated_at) on public.channel_read_state to authenticated;
grant insert, update (thread_root_id, user_id, last_read_at, updated_at) on public.thread_read_state to authenticated;
grant update (read_at) on public.notification to authenticated;
grant delete on public.notification to authenticated;

-- Stored rows keep their own time of change.
create or replace function private.touch_updated_at() returns trigger language plpgsql as $$
begin
  new.updated_at := clock_timestamp();
  return new;
end $$;
create trigger message_touch before update on public.message for each row execute function private.touch_updated_at();

-- Every change of a channel's messages, attachments, reactions and pins wakes the channel's
-- subscribers at commit: event = the operation, payload {table, id}.
create or replace function private.chat_broadcast() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  rec record := coalesce(new, old);
  ch uuid;
begin
  if tg_table_name = 'message' then
    ch := rec.channel_id;
  else
    ch := (select m.channel_id from public.message m where m.id = rec.message_id);
  end if;
  -- A row removed together with its message: the message's own deletion already told them.
  if ch is null then return null; end if;
  perform realtime.send(jsonb_build_object('table', tg_table_name, 'id', rec.id), tg_op, 'chat:' || ch::text, true);
  return null;
end $$;
create trigger chat_broadcast after insert or update or delete on public.message
  for each row execute function private.chat_broadcast();
create trigger chat_broadcast after insert or update or delete on public.message_attachment
  for each row execute function private.chat_broadcast();
create trigger chat_broadcast after insert or update or delete on public.message_reaction
  for each row execute function private.chat_broadcast();
create trigger chat_broadcast after insert or update or delete on public.message_pin
  for each row execute function private.chat_broadcast();

-- Everyone who sees a channel (the same rule as `private.can_see_channel`, for any user).
create or replace function private.channel_audience(c uuid) returns table (user_id uuid)
  language sql stable security definer set search_path = '' as $$
  select cm.user_id from public.channel ch join public.channel_membership cm on cm.channel_id = ch.id
   where ch.id = c and ch.kind <> 'public'
  union
  select pm.user_id from public.channel ch join public.project_membership pm on pm.project_id = ch.project_id
   where ch.id = c and ch.kind = 'public'
  union
  select m.user_id from public.channel ch join public.project p on p.id = ch.project_id
    join public.membership m on m.workspace_id = p.workspace_id
   where ch.id = c and ch.kind = 'public'
$$;

-- Inbox rows of a new message: in a direct message every other participant gets a "message" row;
-- in a topic channel each member who can see it and is named ("@account", or everyone for
-- "@channel") gets a "mention" row. Never for the author, never for a muted channel.
create or replace function private.chat_notify() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  ch public.channel;
  ws uuid;
  author_login text;
  names text[];
  everyone boolean;
  is_dm boolean;
begin
  select * into ch from public.channel where id = new.channel_id;
  select p.workspace_id into ws from public.project p where p.id = ch.project_id;
  select u.account_name into author_login from public.users u where u.id = new.author_id;
  is_dm := ch.kind in ('dm', 'group_dm');
  names := array(select lower(m[1]) from regexp_matches(new.body, '(?<![A-Za-z0-9])@([A-Za-z0-9_-]+)', 'g') m);
  everyone := not is_dm and 'channel' = any(names);
  insert into public.notification (recipient_user_id, type, workspace_id, project_id, actor_user_id, actor_login,
                                   subject_type, subject_id, title, snippet, url)
  select a.user_id, case when is_dm then 'message' else 'mention' end, ws, ch.project_id, new.author_id, author_login,
         'channel_message', new.id::text, case when is_dm then '' else coalesce(ch.name, '') end,
         left(new.body, 280), '/messages/' || ch.id::text || '?m=' || new.id::text
    from private.channel_audience(ch.id) a
    join public.users u on u.id = a.user_id
   where a.user_id <> new.author_id
     and (is_dm or everyone or lower(u.account_name) = any(names))
     and coalesce((select cm.notify_pref from public.channel_membership cm
                    where cm.channel_id = ch.id and cm.user_id = a.user_id), '') <> 'none';
  return null;
end $$;
create trigger chat_notify after insert on public.message for each row execute function private.chat_notify();

select realtime.watch('public.notification', 'id');

-- Chat uploads ("{channelId}/{userId}/{uuid}/{file}"): only into one's own folder of a channel one
-- may write to; readable (and so signable) by everyone who sees the channel.
drop policy if exists chat_attachments_upload on storage.objects;
create policy chat_attachments_upload on storage.objects for insert to authenticated
  with check (bucket_id = 'chat-attachments'
              and (storage.foldername(name))[2] = auth.uid()::text
              and private.can_write_channel_text((storage.foldername(name))[1]));
create policy chat_attachments_read on storage.objects for select to authenticated
  using (bucket_id = 'chat-attachments' and private.can_see_channel_text((storage.foldername(name))[1]));
