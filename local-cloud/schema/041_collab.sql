-- Collaborative editing of cloud documents: the durable shared document of each Markdown path (one
-- live one per path), the updates appended to it in order, the checkpoint queue that turns its text
-- into commits, and the repository's path epoch that orders what clients know of moves. Members of
-- the project read both tables and append updates as themselves; everything else goes through the
-- `collab-update` function and the checkpoint worker, which run with the service's rights.

alter table public.repository add column if not exists docs_path_epoch bigint not null default 0;

alter table public.yjs_doc
  add column if not exists deleted_reason text check (deleted_reason in ('replaced', 'unverified', 'deleted')),
  -- The git blob the shared text was last in step with (what "open" was given, or the last checkpoint).
  add column if not exists base_blob_sha text,
  -- A session of the older model, not linked to a document identity: it needs a review first.
  add column if not exists legacy boolean not null default false,
  add column if not exists identity_id uuid references public.document_identity(id) on delete set null,
  add column if not exists created_by uuid,
  -- 'idle' or 'attention' (git and the shared text both changed since the base).
  add column if not exists checkpoint_state text not null default 'idle' check (checkpoint_state in ('idle', 'attention')),
  add column if not exists checkpoint_operation_id uuid,
  -- The git blob the previous checkpoint was waiting on when attention was raised.
  add column if not exists pending_blob_sha text;

create unique index if not exists yjs_doc_live_path on public.yjs_doc (repository_id, path)
  where deleted_at is null and content_kind = 'markdown';
create index if not exists yjs_doc_deleted_path on public.yjs_doc (repository_id, path, deleted_at desc, id)
  where deleted_at is not null;

create table if not exists public.yjs_doc_update (
  id bigserial primary key,
  yjs_doc_id uuid not null references public.yjs_doc(id) on delete cascade,
  project_id uuid not null references public.project(id) on delete cascade,
  update bytea not null check (octet_length(update) > 0),
  -- null for the server's own updates (fast-forwards, resolved reviews)
  author_id uuid default auth.uid(),
  created_at timestamptz not null default now()
);
create index if not exists yjs_doc_update_doc on public.yjs_doc_update (yjs_doc_id, id);

-- Checkpoint requests: one per document, the latest requester wins; the worker removes what it did.
create table if not exists public.yjs_doc_checkpoint_request (
  yjs_doc_id uuid primary key references public.yjs_doc(id) on delete cascade,
  requested_by uuid,
  requested_at timestamptz not null default now()
);

alter table public.yjs_doc_update enable row level security;
alter table public.yjs_doc_checkpoint_request enable row level security;

create policy yjs_doc_update_read on public.yjs_doc_update for select to authenticated
  using (project_id in (select private.visible_project_ids()));
create policy yjs_doc_update_append on public.yjs_doc_update for insert to authenticated
  with check (author_id = auth.uid() and project_id in (select private.visible_project_ids()));
-- yjs_doc_checkpoint_request has no policy: only the RPC and the worker touch it.

grant select, insert on public.yjs_doc_update to authenticated;
grant usage on sequence public.yjs_doc_update_id_seq to authenticated;

-- An appended update takes its project from its document, and only a live document takes updates.
create or replace function private.yjs_doc_update_fill() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  doc record;
begin
  select d.project_id, d.deleted_at into doc from public.yjs_doc d where d.id = new.yjs_doc_id;
  if not found or doc.deleted_at is not null then
    raise exception 'shared document is not live' using errcode = '42501';
  end if;
  new.project_id := doc.project_id;
  return new;
end $$;
create trigger yjs_doc_update_fill before insert on public.yjs_doc_update
  for each row execute function private.yjs_doc_update_fill();

-- Every appended update is relayed to the document's subscribers, with the path and epoch it now has.
create or replace function private.yjs_doc_update_relay() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  doc record;
begin
  select d.path, coalesce(r.docs_path_epoch, 0) as epoch into doc
    from public.yjs_doc d left join public.repository r on r.id = d.repository_id where d.id = new.yjs_doc_id;
  perform realtime.send(
    jsonb_build_object('data', translate(encode(new.update, 'base64'), E'\n', ''), 'clientPath', doc.path, 'pathEpoch', doc.epoch),
    'yjs-update', 'doc-durable:' || new.yjs_doc_id::text, true);
  return null;
end $$;
create trigger yjs_doc_update_relay after insert on public.yjs_doc_update
  for each row execute function private.yjs_doc_update_relay();

-- A document moved by a commit takes its live shared document along, raises the epoch and tells
-- the editors; a deleted one ends it.
create or replace function private.yjs_doc_follow_identity() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  live uuid;
begin
  if old.deleted_at is null and new.deleted_at is null and new.path <> old.path then
    update public.repository set docs_path_epoch = docs_path_epoch + 1 where id = new.repository_id;
    update public.yjs_doc set path = new.path, updated_at = now()
      where repository_id = new.repository_id and path = old.path and deleted_at is null and content_kind = 'markdown'
      returning id into live;
    if live is not null then
      perform realtime.send(jsonb_build_object('fromPath', old.path, 'toPath', new.path), 'doc-relocated',
        'doc-durable:' || live::text, true);
    end if;
  elsif old.deleted_at is null and new.deleted_at is not null then
    update public.yjs_doc set deleted_at = new.deleted_at, deleted_reason = 'deleted', updated_at = now()
      where repository_id = new.repository_id and path = old.path and deleted_at is null and content_kind = 'markdown'
      returning id into live;
    if live is not null then
      delete from public.yjs_doc_checkpoint_request where yjs_doc_id = live;
      perform realtime.send('{}'::jsonb, 'doc-deleted', 'doc-durable:' || live::text, true);
    end if;
  end if;
  return null;
end $$;
create trigger yjs_doc_follow_identity after update on public.document_identity
  for each row execute function private.yjs_doc_follow_identity();

-- Asks the checkpoint worker to commit the document's current text.
create or replace function public.enqueue_doc_checkpoint(p_yjs_doc_id uuid) returns void
  language plpgsql security definer set search_path = '' as $$
declare
  doc record;
begin
  select d.project_id, d.deleted_at into doc from public.yjs_doc d where d.id = p_yjs_doc_id;
  if not found or not private.can_see_project(doc.project_id) then
    raise exception 'shared document not found' using errcode = '42501';
  end if;
  if doc.deleted_at is not null then return; end if;
  insert into public.yjs_doc_checkpoint_request (yjs_doc_id, requested_by) values (p_yjs_doc_id, auth.uid())
    on conflict (yjs_doc_id) do update set requested_by = excluded.requested_by, requested_at = now();
  perform pg_notify('local_cloud_doc_checkpoints', p_yjs_doc_id::text);
end $$;
revoke all on function public.enqueue_doc_checkpoint(uuid) from public;
grant execute on function public.enqueue_doc_checkpoint(uuid) to authenticated;

-- The live durable documents' topics: members of the document's project.
create or replace function private.can_join_doc_topic(p_repository text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select coalesce((select private.can_see_project(r.project_id) from public.repository r
    where p_repository ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' and r.id = p_repository::uuid), false)
$$;
create or replace function private.can_join_durable_topic(p_doc text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select coalesce((select private.can_see_project(d.project_id) from public.yjs_doc d
    where p_doc ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' and d.id = p_doc::uuid), false)
$$;
grant execute on function private.can_join_doc_topic(text), private.can_join_durable_topic(text) to authenticated, anon;

-- The append of `collab-update`: one statement in the caller's name that checks membership, that the
-- document is live and that the caller's path and epoch are its own, appends, and tells whether the
-- updates are due for folding. ('missing', 'deleted', 'stale', 'saved' or 'fold'.)
create or replace function private.collab_append(p_doc uuid, p_update bytea, p_path text, p_epoch bigint,
  p_fold_rows int, p_fold_bytes bigint) returns text
  language plpgsql security definer set search_path = '' as $$
declare
  d record;
  n int;
  total bigint;
begin
  select y.project_id, y.path, y.deleted_at, coalesce(r.docs_path_epoch, 0) as epoch into d
    from public.yjs_doc y left join public.repository r on r.id = y.repository_id
    where y.id = p_doc and y.content_kind = 'markdown' for update of y;
  if not found or auth.uid() is null or not private.can_see_project(d.project_id) then return 'missing'; end if;
  if d.deleted_at is not null then return 'deleted'; end if;
  if d.path <> p_path or d.epoch <> p_epoch then return 'stale'; end if;
  insert into public.yjs_doc_update (yjs_doc_id, project_id, update, author_id) values (p_doc, d.project_id, p_update, auth.uid());
  select count(*), coalesce(sum(octet_length(u.update)), 0) into n, total from public.yjs_doc_update u where u.yjs_doc_id = p_doc;
  return case when n > p_fold_rows or total > p_fold_bytes then 'fold' else 'saved' end;
end $$;
revoke all on function private.collab_append(uuid, bytea, text, bigint, int, bigint) from public;
grant execute on function private.collab_append(uuid, bytea, text, bigint, int, bigint) to authenticated;
