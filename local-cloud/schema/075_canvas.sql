-- Canvases: each canvas is a shared document (`yjs_doc` with content_kind 'canvas') whose id is the
-- canvas id the editor chose. A canvas has a generation (a deletion starts the next one), a
-- revision raised by every accepted change, a path epoch raised by every move, and the Git status
-- of its file. Recovery candidates keep what a deletion, a replacement or an unverified old session
-- left behind. Members of the project read these rows; every write goes through the `canvas`
-- function, which runs with the service's rights after its own checks.

alter table public.yjs_doc
  add column if not exists canvas_generation integer not null default 0 check (canvas_generation >= 0),
  add column if not exists canvas_revision bigint not null default 0 check (canvas_revision >= 0),
  add column if not exists canvas_path_epoch bigint not null default 0 check (canvas_path_epoch >= 0),
  -- 'pending' (changes not yet in Git), 'synced', or 'conflict' (the file was changed meanwhile)
  add column if not exists canvas_git_status text not null default 'synced'
    check (canvas_git_status in ('pending', 'synced', 'conflict')),
  add column if not exists canvas_conflict_revision bigint,
  add column if not exists canvas_conflict_sha text;

create unique index if not exists yjs_doc_live_canvas_path on public.yjs_doc (repository_id, path)
  where deleted_at is null and content_kind = 'canvas';

-- Operations done, by the caller's operation id: a repeated id answers what the first one did.
create table if not exists public.canvas_operation (
  operation_id text not null,
  action text not null,
  user_id uuid not null,
  canvas_id uuid,
  result jsonb,
  created_at timestamptz not null default now(),
  primary key (operation_id, action)
);

-- One recovery candidate per canvas id: the state a deletion or replacement left, or an old session.
create table if not exists public.canvas_recovery (
  canvas_id uuid primary key,
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid not null references public.repository(id) on delete cascade,
  path text not null,
  reason text not null check (reason in ('deleted', 'replaced', 'unverified')),
  state bytea not null,
  generation integer not null check (generation >= 0),
  updated_at timestamptz not null default now()
);
create index if not exists canvas_recovery_path on public.canvas_recovery (repository_id, path, canvas_id);

alter table public.canvas_operation enable row level security;
alter table public.canvas_recovery enable row level security;
-- canvas_operation has no policy: only the function reads and writes it.
create policy canvas_recovery_read on public.canvas_recovery for select to authenticated
  using (project_id in (select private.visible_project_ids()));
grant select on public.canvas_recovery to authenticated;

-- The canvas topics "canvas:{id}:{generation}" and "canvas-cursor:{id}:{generation}": whoever sees the
-- canvas's project.
create or replace function private.can_join_canvas_topic(p_doc text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select coalesce((select private.can_see_project(d.project_id) from public.yjs_doc d
    where p_doc ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' and d.id = p_doc::uuid
      and d.content_kind = 'canvas'), false)
$$;
grant execute on function private.can_join_canvas_topic(text) to authenticated, anon;
