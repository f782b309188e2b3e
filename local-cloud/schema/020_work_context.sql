-- Per-scope display settings (a JSON object per project or workspace).
create table public.display_setting (
  id uuid primary key default gen_random_uuid(),
  scope text not null check (scope in ('project', 'workspace')),
  scope_id uuid not null,
  settings jsonb not null default '{}'::jsonb,
  updated_at timestamptz not null default now(),
  unique (scope, scope_id)
);
alter table public.display_setting enable row level security;

-- Whoever sees the project (or is a member of the workspace) reads its settings.
create policy display_setting_read on public.display_setting for select to authenticated
  using ((scope = 'project' and private.can_see_project(scope_id))
      or (scope = 'workspace' and private.is_workspace_member(scope_id)));
grant select on public.display_setting to authenticated;
