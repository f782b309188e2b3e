-- Cloud documents: the files under docs/ of each docs repository, their stable identities, the
-- metadata of attachment blobs, the version store the history is read from, and the shared (Yjs)
-- documents. Members of a project read these rows; every write goes through the `document`
-- function (and the collaboration functions for `yjs_doc`), which runs with the service's rights.

-- The current version of every file under docs/ (documents, attachments, folder markers).
create table public.document (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid not null references public.repository(id) on delete cascade,
  path text not null,
  title text not null default '',
  body text not null default '',
  git_blob_sha text not null,
  source_updated_at timestamptz not null default now(),
  last_commit_message text,
  last_commit_author text,
  unique (repository_id, path)
);
create index document_project_path on public.document (project_id, path);

-- A document's id that survives moves; a deleted document keeps its row with `deleted_at`.
create table public.document_identity (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid not null references public.repository(id) on delete cascade,
  path text not null,
  created_at timestamptz not null default now(),
  deleted_at timestamptz
);
create unique index document_identity_live on public.document_identity (repository_id, path) where deleted_at is null;
create index document_identity_project on public.document_identity (project_id, path) where deleted_at is null;

-- What is known of an attachment blob of a project; its bytes are mirrored to the storage bucket
-- `docs-blobs` as "{project_id}/{sha}" on demand.
create table public.doc_blob (
  project_id uuid not null references public.project(id) on delete cascade,
  sha text not null,
  size bigint not null,
  mime text not null,
  primary key (project_id, sha)
);

-- The version store: blob contents by git blob id, commits in order, and the files each commit
-- changed (a null blob is a deletion).
create table public.doc_object (
  project_id uuid not null references public.project(id) on delete cascade,
  sha text not null,
  content bytea not null,
  primary key (project_id, sha)
);
create table public.doc_commit (
  seq bigserial,
  repository_id uuid not null references public.repository(id) on delete cascade,
  project_id uuid not null references public.project(id) on delete cascade,
  sha text not null,
  parent_sha text,
  message text not null,
  author_name text not null,
  author_email text not null,
  authored_at timestamptz not null default now(),
  primary key (repository_id, sha)
);
create unique index doc_commit_order on public.doc_commit (repository_id, seq);
create table public.doc_commit_change (
  repository_id uuid not null,
  project_id uuid not null references public.project(id) on delete cascade,
  commit_sha text not null,
  path text not null,
  blob_sha text,
  primary key (repository_id, commit_sha, path),
  foreign key (repository_id, commit_sha) references public.doc_commit (repository_id, sha) on delete cascade
);
create index doc_commit_change_path on public.doc_commit_change (repository_id, path);

-- Moves already done, by the caller's operation id, so a retried move answers what the first did.
create table public.doc_move_operation (
  repository_id uuid not null references public.repository(id) on delete cascade,
  operation_id text not null,
  user_id uuid not null,
  from_path text not null,
  to_path text not null,
  sha text not null,
  created_at timestamptz not null default now(),
  primary key (repository_id, operation_id)
);

-- Shared documents (the Yjs state of a document or canvas).
create table if not exists public.yjs_doc (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid references public.repository(id) on delete cascade,
  path text not null,
  content_kind text not null default 'markdown' check (content_kind in ('markdown', 'canvas')),
  state bytea,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  deleted_at timestamptz
);
create index if not exists yjs_doc_project_kind on public.yjs_doc (project_id, content_kind, id) where deleted_at is null;

alter table public.document enable row level security;
alter table public.document_identity enable row level security;
alter table public.doc_blob enable row level security;
alter table public.doc_object enable row level security;
alter table public.doc_commit enable row level security;
alter table public.doc_commit_change enable row level security;
alter table public.doc_move_operation enable row level security;
alter table public.yjs_doc enable row level security;

-- The projects the caller sees, as one set: a policy of the form `project_id in (select …)` is
-- evaluated once per query, where a per-row call of the membership test would run for every row.
create or replace function private.visible_project_ids() returns setof uuid
  language sql stable security definer set search_path = '' as $$
  select p.id from public.project p where private.can_see_project(p.id)
$$;

create policy document_read on public.document for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy document_identity_read on public.document_identity for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy doc_blob_read on public.doc_blob for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy doc_object_read on public.doc_object for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy doc_commit_read on public.doc_commit for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy doc_commit_change_read on public.doc_commit_change for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy yjs_doc_read on public.yjs_doc for select to authenticated
  using (project_id in (select private.visible_project_ids()));
-- doc_move_operation has no policy: only the function reads and writes it.

grant select on public.document, public.document_identity, public.doc_blob, public.doc_object, public.doc_commit,
  public.doc_commit_change, public.yjs_doc to authenticated;
