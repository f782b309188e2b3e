-- Plans of the cloud service, each workspace's subscription, its monthly credit grants and the AI
-- usage spent against them, and the payment provider stand-in's single-use checkout sessions.

-- Projects carry a free-text description.
alter table public.project add column if not exists description text not null default '';
-- The plan's project limit counts a workspace's projects on every creation.
create index if not exists project_workspace on public.project (workspace_id);

create table public.billing_plan (
  id text primary key check (id in ('free', 'pro', 'business', 'enterprise')),
  -- Monthly price in yen; null for a custom quote.
  price_jpy integer,
  -- Projects a workspace on the plan may hold; null for no limit.
  project_limit integer,
  monthly_credits integer not null
);
insert into public.billing_plan (id, price_jpy, project_limit, monthly_credits) values
  ('free', 0, 3, 500),
  ('pro', 4980, 10, 5000),
  ('business', 14800, null, 20000),
  ('enterprise', null, null, 100000);
alter table public.billing_plan enable row level security;
create policy billing_plan_read on public.billing_plan for select to authenticated using (true);
grant select on public.billing_plan to authenticated;

alter table public.workspace add column if not exists overage_enabled boolean not null default false;
-- Whether the workspace has had a trial (a new subscription then starts active).
alter table public.workspace add column if not exists trial_used boolean not null default false;

create table public.subscription (
  workspace_id uuid primary key references public.workspace(id) on delete cascade,
  plan text not null references public.billing_plan(id),
  status text not null check (status in ('active', 'trialing', 'past_due', 'canceled', 'unpaid', 'paused',
    'incomplete', 'incomplete_expired')),
  cancel_at_period_end boolean not null default false,
  current_period_end timestamptz not null,
  trial_end timestamptz,
  created_at timestamptz not null default now()
);
alter table public.subscription enable row level security;
create policy subscription_read on public.subscription for select to authenticated
  using (private.is_workspace_member(workspace_id));
grant select on public.subscription to authenticated;

-- One grant per workspace and month; `carried_over` is negative when last month's unbilled overage
-- is repaid from this grant.
create table public.credit_grant (
  id uuid primary key default gen_random_uuid(),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  period_start timestamptz not null,
  period_end timestamptz not null,
  included integer not null,
  carried_over integer not null default 0,
  unique (workspace_id, period_start)
);
alter table public.credit_grant enable row level security;
create policy credit_grant_read on public.credit_grant for select to authenticated
  using (private.is_workspace_member(workspace_id));
grant select on public.credit_grant to authenticated;

-- Credits spent by a member (null once the user is deleted) on one AI feature.
create table public.credit_usage (
  id uuid primary key default gen_random_uuid(),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  user_id uuid references public.users(id) on delete set null,
  feature text not null check (feature in ('agent', 'meeting_stt', 'meeting_minutes')),
  credits integer not null check (credits >= 0),
  created_at timestamptz not null default now()
);
create index credit_usage_workspace_time on public.credit_usage (workspace_id, created_at);
alter table public.credit_usage enable row level security;
create policy credit_usage_read on public.credit_usage for select to authenticated
  using (exists (select 1 from public.membership m where m.workspace_id = credit_usage.workspace_id
    and m.user_id = auth.uid() and m.role in ('owner', 'admin')));
grant select on public.credit_usage to authenticated;

-- Checkout and portal sessions of the payment stand-in: spent once, within their time.
create table private.billing_session (
  token_hash text primary key,
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  user_id uuid not null references public.users(id) on delete cascade,
  kind text not null check (kind in ('checkout', 'payg', 'portal')),
  plan text references public.billing_plan(id),
  -- The http(s) origin the request came from, or null when it came from anywhere else.
  return_origin text,
  return_path text not null,
  created_at timestamptz not null default now(),
  used_at timestamptz
);
