-- Meeting notes: a recording of a meeting, uploaded to the "meeting-audio" bucket at
-- "{projectId}/{noteId}/audio", and the transcript and minutes written into the project's documents.
-- Members of the project read the notes; the creator renames, annotates and deletes their own; every
-- change of status goes through the `meeting-note` function.

create table public.meeting_note (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  created_by uuid not null references public.users(id) on delete cascade,
  title text not null default '' check (length(title) <= 200),
  status text not null default 'recording' check (status in ('recording', 'processing', 'ready', 'failed')),
  language text check (language in ('ja', 'en')),
  -- The media type the recorder announced at start ("" when it chose none).
  mime_type text not null default '',
  audio_path text,
  duration_sec integer not null default 0 check (duration_sec >= 0),
  notes_markdown text not null default '' check (length(notes_markdown) <= 100000),
  transcript_path text check (transcript_path like 'docs/%'),
  minutes_path text check (minutes_path like 'docs/%'),
  error text,
  started_at timestamptz not null default now(),
  finished_at timestamptz
);
create index meeting_note_project_started on public.meeting_note (project_id, started_at desc);
create index meeting_note_processing on public.meeting_note (status) where status = 'processing';

alter table public.meeting_note enable row level security;
create policy meeting_note_read on public.meeting_note for select to authenticated
  using (private.can_see_project(project_id));
create policy meeting_note_edit on public.meeting_note for update to authenticated
  using (created_by = auth.uid() and private.can_see_project(project_id))
  with check (created_by = auth.uid());
create policy meeting_note_delete on public.meeting_note for delete to authenticated
  using (created_by = auth.uid() and private.can_see_project(project_id));
grant select, delete on public.meeting_note to authenticated;
-- Only the creator's own texts are editable directly.
grant update (title, notes_markdown) on public.meeting_note to authenticated;

-- A note's recording goes with it.
create or replace function private.meeting_note_drop_audio() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  delete from storage.objects
  where bucket_id = 'meeting-audio' and name = old.project_id::text || '/' || old.id::text || '/audio';
  return old;
end $$;
create trigger meeting_note_drop_audio after delete on public.meeting_note
  for each row execute function private.meeting_note_drop_audio();

-- Whether the caller created the note that an object name "{projectId}/{noteId}/audio" belongs to.
create or replace function private.owns_meeting_audio(name text) returns boolean
  language sql stable security definer set search_path = '' as $$
  select case when name ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/audio$'
    then exists (select 1 from public.meeting_note n
                 where n.id = split_part(name, '/', 2)::uuid and n.project_id = split_part(name, '/', 1)::uuid
                   and n.created_by = auth.uid())
    else false end
$$;

insert into storage.buckets (id, name, public) values ('meeting-audio', 'meeting-audio', false) on conflict do nothing;
-- The recording is written, overwritten and read by the note's creator only.
create policy meeting_audio_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'meeting-audio' and private.owns_meeting_audio(name));
create policy meeting_audio_update on storage.objects for update to authenticated
  using (bucket_id = 'meeting-audio' and private.owns_meeting_audio(name))
  with check (bucket_id = 'meeting-audio' and private.owns_meeting_audio(name));
create policy meeting_audio_read on storage.objects for select to authenticated
  using (bucket_id = 'meeting-audio' and private.owns_meeting_audio(name));
