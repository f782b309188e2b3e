-- Tables and functions used only by the tests.
create table public.note (
  id uuid primary key default gen_random_uuid(),
  project_id uuid references public.project(id) on delete cascade,
  owner_id uuid not null references public.users(id) default auth.uid(),
  reviewer_id uuid references public.users(id),
  title text not null,
  body text,
  tags text[] not null default '{}',
  score int,
  created_at timestamptz not null default now(),
  unique (project_id, title)
);
alter table public.note enable row level security;
create policy note_read on public.note for select to authenticated
  using (owner_id = auth.uid() or (project_id is not null and private.is_project_member(project_id)));
create policy note_insert on public.note for insert to authenticated with check (owner_id = auth.uid());
create policy note_update on public.note for update to authenticated using (owner_id = auth.uid()) with check (owner_id = auth.uid());
create policy note_delete on public.note for delete to authenticated using (owner_id = auth.uid());
grant select, insert, update, delete on public.note to authenticated;
select realtime.watch('public.note', 'id');

create function public.note_titles(prefix text) returns table (id uuid, title text)
  language sql stable as $$ select id, title from public.note where title like prefix || '%' order by title $$;
create function public.note_total() returns int language sql stable as $$ select count(*)::int from public.note $$;
create function public.note_pick(ids uuid[], opts jsonb) returns int language sql stable as $$
  select count(*)::int + coalesce((opts ->> 'bonus')::int, 0) from public.note where id = any(ids) $$;
grant execute on function public.note_titles(text), public.note_total(), public.note_pick(uuid[], jsonb) to authenticated;

insert into storage.buckets (id, name, public) values ('avatars', 'avatars', true);
create policy avatars_upload on storage.objects for insert to authenticated
  with check (bucket_id = 'avatars' and (storage.foldername(name))[1] = auth.uid()::text);
