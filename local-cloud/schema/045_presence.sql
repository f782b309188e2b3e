-- A user's own status and do-not-disturb end time, kept so they follow the user to other devices.
-- Each user reads and writes only their own row; the client upserts it on `user_id`.
create table public.user_preference (
  user_id uuid primary key references public.users(id) on delete cascade,
  status_emoji text check (char_length(status_emoji) <= 16),
  status_text text check (char_length(status_text) <= 200),
  dnd_until timestamptz,
  updated_at timestamptz not null default now()
);
alter table public.user_preference enable row level security;

create policy user_preference_read_own on public.user_preference for select to authenticated
  using (user_id = auth.uid());
create policy user_preference_insert_own on public.user_preference for insert to authenticated
  with check (user_id = auth.uid());
create policy user_preference_update_own on public.user_preference for update to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
grant select, insert, update on public.user_preference to authenticated;
