-- Row changes for realtime's postgres_changes also carry the new image of an inserted or updated row
-- when it is small: a row deleted before realtime has read it back is still told to those who
-- could see it, as the change's own image.
create or replace function realtime.notify_change() returns trigger
language plpgsql security definer set search_path = pg_catalog as $$
declare
  rec jsonb := to_jsonb(coalesce(new, old));
  keys jsonb := '{}';
  payload jsonb;
  col text;
  spilled bigint;
begin
  foreach col in array tg_argv loop
    keys := keys || jsonb_build_object(col, rec -> col);
  end loop;
  payload := jsonb_build_object('schema', tg_table_schema, 'table', tg_table_name, 'type', tg_op,
    'key', keys, 'at', clock_timestamp());
  if tg_op = 'DELETE' then
    if octet_length(rec::text) < 6000 then
      payload := payload || jsonb_build_object('old', rec);
    else
      insert into realtime.deleted_rows (row_image) values (rec) returning id into spilled;
      payload := payload || jsonb_build_object('old_spilled', spilled);
    end if;
  elsif octet_length(rec::text) < 6000 then
    payload := payload || jsonb_build_object('new', rec);
  end if;
  perform pg_notify('local_cloud_changes', payload::text);
  return null;
end $$;
