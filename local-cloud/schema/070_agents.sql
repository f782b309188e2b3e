-- Agent sessions and their events, and the personal access tokens of the MCP service.
-- Sessions and events are read by whoever sees the session's project and written only by the
-- functions (the `agent` function and the managed-agent stand-in behind it). Tokens are read by
-- their owner only, and never with their hash.

create table public.agent_session (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null,
  issue_id uuid,
  code_repository_id uuid,
  -- The schedule a run was made for; its foreign key comes with the schedules' table.
  schedule_id uuid,
  created_by uuid,
  agent_kind text not null default 'managed',
  title text not null default '',
  status text not null default 'queued',
  branch_name text,
  pr_url text,
  summary text not null default '',
  error text,
  trigger text not null default 'manual',
  model text,
  locale text,
  page_context jsonb,
  scheduled_for timestamptz,
  claim_deadline timestamptz,
  credits_used numeric not null default 0,
  external_session_id text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_activity_at timestamptz not null default now(),
  constraint agent_session_project_id_project_id_fk foreign key (project_id) references public.project(id) on delete cascade,
  constraint agent_session_issue_id_issue_id_fk foreign key (issue_id) references public.issue(id) on delete set null,
  constraint agent_session_code_repository_id_repository_id_fk foreign key (code_repository_id)
    references public.repository(id) on delete set null,
  constraint agent_session_created_by_users_id_fk foreign key (created_by) references public.users(id) on delete set null,
  constraint agent_session_status_check check (status in
    ('queued', 'missed', 'working', 'awaiting_input', 'in_review', 'done', 'failed', 'skipped', 'canceled'))
);
create index agent_session_project_idx on public.agent_session (project_id, created_at desc);
create index agent_session_issue_idx on public.agent_session (issue_id);
create index agent_session_activity_idx on public.agent_session (last_activity_at desc);

create table public.agent_session_event (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null,
  -- Insertion order: events of one session are replayed in it, whatever their times.
  seq bigint generated always as identity,
  kind text not null,
  body text not null default '',
  -- The whole event as it was broadcast (tool name, detail, status), for replays.
  payload jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default clock_timestamp(),
  constraint agent_session_event_session_id_agent_session_id_fk foreign key (session_id)
    references public.agent_session(id) on delete cascade,
  constraint agent_session_event_kind_check check (kind in ('thought', 'action', 'response', 'elicitation', 'error', 'status'))
);
create index agent_session_event_session_idx on public.agent_session_event (session_id, seq);

create table public.mcp_token (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null,
  name text not null,
  token_prefix text not null,
  -- SHA-256 of the secret, hexadecimal; the secret itself is never stored.
  token_hash text not null unique,
  scopes text[] not null,
  created_at timestamptz not null default now(),
  last_used_at timestamptz,
  constraint mcp_token_user_id_users_id_fk foreign key (user_id) references public.users(id) on delete cascade,
  constraint mcp_token_name_check check (length(btrim(name)) between 1 and 200),
  constraint mcp_token_scopes_check check (scopes <@ array['mcp:read', 'mcp:write']::text[] and cardinality(scopes) > 0)
);
create index mcp_token_user_idx on public.mcp_token (user_id, created_at);

-- The local agent queue embeds a session's issue, the issue's repository and its workspace by
-- these constraint names.
alter table public.issue rename constraint issue_repository_id_fkey to issue_repository_id_repository_id_fk;
alter table public.repository rename constraint repository_workspace_id_fkey to repository_workspace_id_workspace_id_fk;

alter table public.agent_session enable row level security;
alter table public.agent_session_event enable row level security;
alter table public.mcp_token enable row level security;

create or replace function private.can_see_agent_session(s uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.agent_session x where x.id = s and private.can_see_project(x.project_id))
$$;

create policy agent_session_read on public.agent_session for select to authenticated
  using (private.can_see_project(project_id));
create policy agent_session_event_read on public.agent_session_event for select to authenticated
  using (private.can_see_agent_session(session_id));
create policy mcp_token_read on public.mcp_token for select to authenticated using (user_id = auth.uid());

-- Reads only; every write goes through a function. The token hash is not readable at all.
grant select on public.agent_session, public.agent_session_event to authenticated;
grant select (id, user_id, name, token_prefix, scopes, created_at, last_used_at) on public.mcp_token to authenticated;

select realtime.watch('public.agent_session', 'id');
select realtime.watch('public.agent_session_event', 'id', 'session_id');
