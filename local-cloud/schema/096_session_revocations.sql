-- A session that is revoked or removed (sign-out, a replayed refresh token, its user deleted) is
-- announced when the change commits, so that the sessions known to be live forget it at once.
create or replace function auth.session_ended() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform pg_notify('local_cloud_session_ended', old.id::text);
  return null;
end $$;
create trigger session_revoked after update on auth.sessions
  for each row when (new.revoked_at is distinct from old.revoked_at or new.id <> old.id)
  execute function auth.session_ended();
create trigger session_removed after delete on auth.sessions
  for each row execute function auth.session_ended();
