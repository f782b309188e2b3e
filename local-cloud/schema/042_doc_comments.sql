-- Comments on documents: a whole document or a quoted passage of its rendered text (the quote with
-- up to 32 characters of context on each side and its offsets), one level of replies, resolved by
-- their author. Whoever sees the project reads them; each member writes only their own.

create table public.doc_comment (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid not null references public.repository(id) on delete cascade,
  path text not null check (path like 'docs/%'),
  author_id uuid not null,
  body text not null,
  parent_id uuid references public.doc_comment(id) on delete cascade,
  resolved boolean not null default false,
  anchor_quote text,
  anchor_prefix text,
  anchor_suffix text,
  anchor_start integer,
  anchor_end integer,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- Named, so that reads can embed the author by this key.
  constraint doc_comment_author_id_fkey foreign key (author_id) references public.users(id) on delete cascade
);
create index doc_comment_document on public.doc_comment (repository_id, path, created_at);
create index doc_comment_parent on public.doc_comment (parent_id);

alter table public.doc_comment enable row level security;

-- The repository belongs to the project, and a reply answers a top-level comment of the same document.
create or replace function private.doc_comment_target_ok(p_project uuid, p_repository uuid, p_path text, p_parent uuid)
  returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.repository r where r.id = p_repository and r.project_id = p_project)
     and (p_parent is null or exists (
           select 1 from public.doc_comment c
           where c.id = p_parent and c.parent_id is null and c.repository_id = p_repository and c.path = p_path))
$$;

create policy doc_comment_read on public.doc_comment for select to authenticated
  using (private.can_see_project(project_id));
create policy doc_comment_insert on public.doc_comment for insert to authenticated
  with check (author_id = auth.uid() and private.can_see_project(project_id)
              and private.doc_comment_target_ok(project_id, repository_id, path, parent_id));
create policy doc_comment_update on public.doc_comment for update to authenticated
  using (author_id = auth.uid())
  with check (author_id = auth.uid() and private.can_see_project(project_id)
              and private.doc_comment_target_ok(project_id, repository_id, path, parent_id));
create policy doc_comment_delete on public.doc_comment for delete to authenticated
  using (author_id = auth.uid());

grant select, insert, update, delete on public.doc_comment to authenticated;

-- Live updates: the key carries the repository and path, so subscribers filter deletions by them too.
select realtime.watch('public.doc_comment', 'id', 'repository_id', 'path');
