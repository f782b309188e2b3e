-- Agent schedules: an instruction an agent carries out in a project at the times of a cron
-- expression, in the cloud (the managed agent) or on the owner's desktop (a local run the owner's
-- device claims). Whoever sees the project reads them; only the `agent-schedule` function and the
-- scheduler write them. Each run is an `agent_session` row with the schedule's id.

create table public.agent_schedule (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null,
  owner_id uuid not null,
  name text not null,
  instruction text not null,
  page_context jsonb,
  executor text not null,
  model text not null default '',
  local_agent text not null default '',
  unattended boolean not null default true,
  cron_expression text not null,
  timezone text not null default 'UTC',
  next_run_at timestamptz,
  last_run_at timestamptz,
  status text not null default 'active',
  paused_reason jsonb,
  consecutive_failures integer not null default 0,
  catch_up boolean not null default false,
  claim_window_minutes integer not null default 30,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint agent_schedule_project_id_project_id_fk foreign key (project_id) references public.project(id) on delete cascade,
  constraint agent_schedule_owner_id_users_id_fk foreign key (owner_id) references public.users(id) on delete cascade,
  constraint agent_schedule_executor_check check (executor in ('managed', 'local')),
  constraint agent_schedule_status_check check (status in ('active', 'paused', 'archived')),
  constraint agent_schedule_name_check check (length(btrim(name)) between 1 and 200),
  constraint agent_schedule_claim_window_check check (claim_window_minutes between 1 and 1440)
);
create index agent_schedule_project on public.agent_schedule (project_id, created_at);
create index agent_schedule_due on public.agent_schedule (next_run_at) where status = 'active';

alter table public.agent_session
  add constraint agent_session_schedule_id_agent_schedule_id_fk foreign key (schedule_id)
  references public.agent_schedule(id) on delete set null;
create index agent_session_schedule on public.agent_session (schedule_id, created_at desc) where schedule_id is not null;
-- The device that claimed a local scheduled run; only it may settle the run.
alter table public.agent_session add column claimed_by uuid;

alter table public.agent_schedule enable row level security;
create policy agent_schedule_read on public.agent_schedule for select to authenticated
  using (private.can_see_project(project_id));
grant select on public.agent_schedule to authenticated;

select realtime.watch('public.agent_schedule', 'id');
