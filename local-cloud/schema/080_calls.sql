-- Video calls: at most one active call per channel, run in a room of the call service, and the
-- notes (AI minutes and transcripts) saved when a call with AI minutes ends. Whoever sees the
-- channel reads its calls and notes; every write goes through the `call` function.

create table public.call (
  id uuid primary key default gen_random_uuid(),
  channel_id uuid not null,
  started_by uuid,
  stt_enabled boolean not null default false,
  record_video boolean not null default false,
  guest_access boolean not null default false,
  started_at timestamptz not null default now(),
  -- When the workspace's plan ends the call by itself; null without a limit.
  ends_at timestamptz,
  ended_at timestamptz,
  constraint call_channel_id_fkey foreign key (channel_id) references public.channel(id) on delete cascade,
  constraint call_started_by_fkey foreign key (started_by) references public.users(id) on delete set null
);
-- One live call per channel (a call past its plan's limit is closed by the function before another starts).
create unique index call_one_live_per_channel on public.call (channel_id) where ended_at is null;
create index call_channel_started on public.call (channel_id, started_at desc);

create table public.call_note (
  id uuid primary key default gen_random_uuid(),
  call_id uuid not null,
  kind text not null check (kind in ('minutes', 'transcript')),
  markdown text not null default '',
  created_at timestamptz not null default now(),
  constraint call_note_call_id_fkey foreign key (call_id) references public.call(id) on delete cascade,
  unique (call_id, kind)
);

-- The guest link's secret of a call; no client role reads it.
create table private.call_guest_token (
  call_id uuid primary key references public.call(id) on delete cascade,
  token text not null,
  created_at timestamptz not null default now()
);

create or replace function private.call_channel(c uuid) returns uuid
  language sql stable security definer set search_path = '' as $$
  select channel_id from public.call where id = c
$$;

alter table public.call enable row level security;
alter table public.call_note enable row level security;
alter table private.call_guest_token enable row level security;

create policy call_read on public.call for select to authenticated using (private.can_see_channel(channel_id));
create policy call_note_read on public.call_note for select to authenticated
  using (private.can_see_channel(private.call_channel(call_id)));
grant select on public.call, public.call_note to authenticated;
