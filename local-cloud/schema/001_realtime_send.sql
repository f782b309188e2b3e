-- Broadcasts from SQL: `realtime.send` queues a message that realtime delivers when the transaction
-- commits (a notification), and drops it on rollback. Messages too large for a notification wait in
-- `realtime.messages` and the notification carries only their id.
create table realtime.messages (
  id bigserial primary key,
  topic text not null,
  event text not null,
  payload jsonb not null,
  private boolean not null,
  inserted_at timestamptz not null default now()
);
revoke all on realtime.messages from public;

create or replace function realtime.send(payload jsonb, event text, topic text, private boolean default true)
returns void language plpgsql security definer set search_path = pg_catalog as $$
declare
  note text;
  spilled bigint;
begin
  if topic is null or topic = '' or event is null or event = '' then
    raise exception 'realtime.send needs a topic and an event' using errcode = '22023';
  end if;
  note := jsonb_build_object('topic', topic, 'event', event, 'payload', coalesce(payload, '{}'::jsonb),
    'private', coalesce(private, true))::text;
  if octet_length(note) < 7000 then
    perform pg_notify('local_cloud_broadcasts', note);
  else
    insert into realtime.messages (topic, event, payload, private)
      values (topic, event, coalesce(payload, '{}'::jsonb), coalesce(private, true)) returning id into spilled;
    perform pg_notify('local_cloud_broadcasts', jsonb_build_object('spilled', spilled)::text);
  end if;
end $$;

grant usage on schema realtime to anon, authenticated, service_role;
revoke all on function realtime.send(jsonb, text, text, boolean) from public;
grant execute on function realtime.send(jsonb, text, text, boolean) to anon, authenticated, service_role;
