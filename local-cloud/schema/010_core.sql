-- Users, tenants, workspaces, memberships, projects and repositories.
create schema if not exists private;

create table public.users (
  id uuid primary key references auth.users(id) on delete cascade,
  email text,
  display_name text,
  account_name text not null,
  github_user_id text,
  avatar_url text,
  created_at timestamptz not null default now()
);

create table public.tenant (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  created_at timestamptz not null default now()
);

create table public.provider_connection (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references public.users(id) on delete cascade,
  provider text not null default 'github',
  external_user_id text,
  login text,
  avatar_url text,
  base_url text,
  scopes text[] not null default '{}',
  created_at timestamptz not null default now()
);

create table public.workspace (
  id uuid primary key default gen_random_uuid(),
  tenant_id uuid references public.tenant(id) on delete set null,
  name text not null,
  org_external_id text,
  avatar_url text,
  provider_avatar_url text,
  plan text not null default 'free',
  provider text not null default 'github',
  provider_connection_id uuid references public.provider_connection(id) on delete set null,
  created_at timestamptz not null default now()
);

create table public.membership (
  id uuid primary key default gen_random_uuid(),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  user_id uuid not null references public.users(id) on delete cascade,
  role text not null default 'member' check (role in ('owner', 'admin', 'developer', 'member')),
  created_at timestamptz not null default now(),
  unique (workspace_id, user_id)
);

create table public.project (
  id uuid primary key default gen_random_uuid(),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  name text not null,
  key text not null,
  color text,
  mode text not null default 'kanban' check (mode in ('kanban', 'scrum')),
  archived boolean not null default false,
  created_at timestamptz not null default now()
);

create table public.project_membership (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  user_id uuid not null references public.users(id) on delete cascade,
  role text not null default 'member' check (role in ('owner', 'admin', 'developer', 'member')),
  created_at timestamptz not null default now(),
  unique (project_id, user_id)
);

create table public.repository (
  id uuid primary key default gen_random_uuid(),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  project_id uuid references public.project(id) on delete set null,
  name text not null,
  owner text,
  is_docs boolean not null default false,
  default_branch text not null default 'main',
  created_at timestamptz not null default now()
);

create table public.sprint (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  name text not null,
  state text not null default 'planned' check (state in ('planned', 'active', 'closed')),
  created_at timestamptz not null default now()
);

-- Membership tests used by the policies; they read the membership tables without policies
-- (security definer) so policies on those tables do not recurse.
create or replace function private.is_workspace_member(ws uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.membership m where m.workspace_id = ws and m.user_id = auth.uid())
$$;
create or replace function private.is_project_member(p uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.project_membership pm where pm.project_id = p and pm.user_id = auth.uid())
$$;
-- A project is visible to its members and to the members of its workspace.
create or replace function private.can_see_project(p uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select private.is_project_member(p)
      or exists (select 1 from public.project pr where pr.id = p and private.is_workspace_member(pr.workspace_id))
$$;
-- A workspace is visible to its members and to members of one of its projects (guests).
create or replace function private.can_see_workspace(ws uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select private.is_workspace_member(ws)
      or exists (select 1 from public.project pr join public.project_membership pm on pm.project_id = pr.id
                 where pr.workspace_id = ws and pm.user_id = auth.uid())
$$;
-- Two users see each other when they share a workspace or a project.
create or replace function private.shares_team_with(other uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select other = auth.uid()
      or exists (select 1 from public.membership a join public.membership b on a.workspace_id = b.workspace_id
                 where a.user_id = auth.uid() and b.user_id = other)
      or exists (select 1 from public.project_membership a join public.project_membership b on a.project_id = b.project_id
                 where a.user_id = auth.uid() and b.user_id = other)
$$;
grant usage on schema private to anon, authenticated;

alter table public.users enable row level security;
alter table public.tenant enable row level security;
alter table public.provider_connection enable row level security;
alter table public.workspace enable row level security;
alter table public.membership enable row level security;
alter table public.project enable row level security;
alter table public.project_membership enable row level security;
alter table public.repository enable row level security;
alter table public.sprint enable row level security;

create policy users_read on public.users for select to authenticated using (private.shares_team_with(id));
create policy users_update_own on public.users for update to authenticated using (id = auth.uid()) with check (id = auth.uid());
create policy tenant_read on public.tenant for select to authenticated
  using (exists (select 1 from public.workspace w where w.tenant_id = tenant.id));
create policy provider_connection_own on public.provider_connection for select to authenticated using (user_id = auth.uid());
create policy workspace_read on public.workspace for select to authenticated using (private.can_see_workspace(id));
create policy membership_read on public.membership for select to authenticated
  using (user_id = auth.uid() or private.is_workspace_member(workspace_id));
create policy project_read on public.project for select to authenticated using (private.can_see_project(id));
create policy project_membership_read on public.project_membership for select to authenticated
  using (private.can_see_project(project_id));
create policy repository_read on public.repository for select to authenticated
  using (private.is_workspace_member(workspace_id) or (project_id is not null and private.is_project_member(project_id)));
create policy sprint_read on public.sprint for select to authenticated using (private.can_see_project(project_id));

grant select on all tables in schema public to authenticated;
grant update (display_name, avatar_url) on public.users to authenticated;

-- Every new account gets its public profile row.
create or replace function private.create_profile() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  insert into public.users (id, email, display_name, account_name)
  values (new.id, new.email, nullif(new.raw_user_meta_data ->> 'display_name', ''),
          coalesce(nullif(new.raw_user_meta_data ->> 'account_name', ''), split_part(new.email, '@', 1)));
  return new;
end $$;
create trigger create_profile after insert on auth.users for each row execute function private.create_profile();

-- Realtime authorisation of private topics: member of the project named in the topic.
create or replace function private.is_project_member_text(p text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select case when p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then private.is_project_member(p::uuid) or private.can_see_project(p::uuid) else false end
$$;

insert into storage.buckets (id, name, public) values
  ('chat-attachments', 'chat-attachments', false),
  ('docs-blobs', 'docs-blobs', false),
  ('meeting-audio', 'meeting-audio', false)
on conflict do nothing;

-- Mirrored document blobs ("{projectId}/{sha}") are readable and writable by the project's team.
create policy docs_blobs_team on storage.objects for all to authenticated
  using (bucket_id = 'docs-blobs' and private.is_project_member_text((storage.foldername(name))[1]))
  with check (bucket_id = 'docs-blobs' and private.is_project_member_text((storage.foldername(name))[1]));
-- Chat uploads ("{channelId}/{userId}/{uuid}/{file}") go under the uploader's own folder.
create policy chat_attachments_upload on storage.objects for insert to authenticated
  with check (bucket_id = 'chat-attachments' and (storage.foldername(name))[2] = auth.uid()::text);
