-- Git hosting provider connections: the GitHub App's installations and the workspace each one is
-- bound to, the server-only token store of GitLab and Bitbucket connections, the single-use states of
-- authorisation flows, and the provider stand-in's sandbox (what each user's provider account sees).

-- Installations of the GitHub App, each bound to at most one workspace.
create table public.github_installation (
  id uuid primary key default gen_random_uuid(),
  installation_id bigint not null unique,
  account_login text not null,
  account_type text not null check (account_type in ('organization', 'user')),
  account_node_id text not null unique,
  account_avatar_url text,
  suspended boolean not null default false,
  missing_permissions text[] not null default '{}',
  missing_events text[] not null default '{}',
  workspace_id uuid unique references public.workspace(id) on delete set null,
  created_at timestamptz not null default now()
);
alter table public.github_installation enable row level security;
create policy github_installation_read on public.github_installation for select to authenticated
  using (workspace_id is not null and private.is_workspace_member(workspace_id));
grant select on public.github_installation to authenticated;

-- Repositories mirrored from a provider carry its identity; one provider repository is connected once.
alter table public.repository add column if not exists provider text;
alter table public.repository add column if not exists external_id text;
create unique index if not exists repository_provider_external_id on public.repository (provider, external_id)
  where external_id is not null;

-- Access and refresh tokens of provider connections: never readable by any client role.
create table private.provider_token (
  connection_id uuid primary key references public.provider_connection(id) on delete cascade,
  access_token text not null,
  refresh_token text,
  expires_at timestamptz,
  created_at timestamptz not null default now()
);
alter table private.provider_token enable row level security;
revoke all on private.provider_token from anon, authenticated;

-- One authorisation flow: a hashed single-use state bound to the user who started it, with the
-- return address checked at the start. `outcome` is set once, when the state is spent.
create table private.provider_auth_state (
  id uuid primary key default gen_random_uuid(),
  state_hash text not null unique,
  user_id uuid not null references public.users(id) on delete cascade,
  kind text not null check (kind in ('github', 'gitlab', 'bitbucket')),
  redirect_uri text not null,
  created_at timestamptz not null default now(),
  used_at timestamptz,
  outcome text check (outcome in ('approved', 'denied'))
);
create index provider_auth_state_user on private.provider_auth_state (user_id, kind, created_at);
alter table private.provider_auth_state enable row level security;
revoke all on private.provider_auth_state from anon, authenticated;

-- The provider stand-in's world: accounts, installations, groups and repositories as each provider
-- would report them. Read only by the stand-in and the functions, with the service's rights.
create schema if not exists provider_standin;
revoke all on schema provider_standin from public;

-- Which GitHub App installations a user's GitHub account can see.
create table provider_standin.github_access (
  user_id uuid not null references public.users(id) on delete cascade,
  installation uuid not null references public.github_installation(id) on delete cascade,
  primary key (user_id, installation)
);
-- A user's account on GitLab or Bitbucket.
create table provider_standin.account (
  provider text not null check (provider in ('gitlab', 'bitbucket')),
  user_id uuid not null references public.users(id) on delete cascade,
  external_user_id text not null,
  login text not null,
  avatar_url text,
  primary key (provider, user_id),
  unique (provider, external_user_id)
);
-- Groups (GitLab) and workspaces (Bitbucket), and personal namespaces (`kind` "user").
create table provider_standin.org (
  provider text not null check (provider in ('gitlab', 'bitbucket')),
  external_id text not null,
  name text not null,
  kind text not null check (kind in ('group', 'user')),
  avatar_url text,
  primary key (provider, external_id)
);
create table provider_standin.org_access (
  provider text not null,
  org_external_id text not null,
  external_user_id text not null,
  primary key (provider, org_external_id, external_user_id),
  foreign key (provider, org_external_id) references provider_standin.org (provider, external_id) on delete cascade
);
create table provider_standin.repo (
  provider text not null,
  external_id text not null,
  org_external_id text not null,
  name text not null,
  default_branch text not null default 'main',
  has_issues boolean not null default true,
  primary key (provider, external_id),
  foreign key (provider, org_external_id) references provider_standin.org (provider, external_id) on delete cascade
);
alter table provider_standin.github_access enable row level security;
alter table provider_standin.account enable row level security;
alter table provider_standin.org enable row level security;
alter table provider_standin.org_access enable row level security;
alter table provider_standin.repo enable row level security;
