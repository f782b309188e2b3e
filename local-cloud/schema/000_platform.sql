-- Roles, the auth and storage schemas and the change feed that realtime listens to.
do $$ begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then create role anon nologin; end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then create role authenticated nologin; end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then create role service_role nologin bypassrls; end if;
end $$;


create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;
grant usage on schema public to anon, authenticated, service_role;

-- The caller, as the request's verified token says.
create or replace function auth.jwt() returns jsonb language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;
create or replace function auth.uid() returns uuid language sql stable as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;
create or replace function auth.role() returns text language sql stable as $$
  select coalesce(auth.jwt() ->> 'role', 'anon')
$$;

create table auth.users (
  id uuid primary key default gen_random_uuid(),
  email text not null unique,
  encrypted_password text,
  raw_user_meta_data jsonb not null default '{}',
  raw_app_meta_data jsonb not null default '{"provider":"email","providers":["email"]}',
  email_confirmed_at timestamptz default now(),
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users(id) on delete cascade,
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);

create table auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions(id) on delete cascade,
  user_id uuid not null references auth.users(id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);

-- One-time authorisation codes of the PKCE flow (sign-in, OAuth, recovery).
create table auth.flow_state (
  code_hash text primary key,
  user_id uuid references auth.users(id) on delete cascade,
  code_challenge text not null,
  provider text not null,
  flow_type text not null default 'signin',
  created_at timestamptz not null default now(),
  used_at timestamptz
);

-- Single-use recovery links sent by "mail".
create table auth.one_time_tokens (
  token_hash text primary key,
  user_id uuid not null references auth.users(id) on delete cascade,
  kind text not null,
  code_challenge text,
  redirect_to text,
  created_at timestamptz not null default now(),
  used_at timestamptz
);

-- Storage: buckets and objects (bytes kept in the database).
create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role;

create table storage.buckets (
  id text primary key,
  name text not null unique,
  public boolean not null default false,
  created_at timestamptz not null default now()
);

create table storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets(id),
  name text not null,
  owner uuid,
  content_type text,
  cache_control text,
  data bytea not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (bucket_id, name)
);
alter table storage.objects enable row level security;
grant select, insert, update, delete on storage.objects to authenticated;
grant select on storage.buckets to anon, authenticated;
grant select on storage.objects to anon;

create or replace function storage.foldername(name text) returns text[] language sql immutable as $$
  select (string_to_array(name, '/'))[1:greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;

-- Objects of public buckets can be read by everybody.
create policy objects_public_read on storage.objects for select
  using (exists (select 1 from storage.buckets b where b.id = bucket_id and b.public));
-- The uploader may always read, replace and remove their own objects.
create policy objects_owner_read on storage.objects for select to authenticated using (owner = auth.uid());
create policy objects_owner_update on storage.objects for update to authenticated
  using (owner = auth.uid()) with check (owner = auth.uid());
create policy objects_owner_delete on storage.objects for delete to authenticated using (owner = auth.uid());

-- Row changes for realtime's postgres_changes: the trigger sends the key of each changed row.
create schema if not exists realtime;
create or replace function realtime.notify_change() returns trigger language plpgsql as $$
declare
  rec jsonb := to_jsonb(coalesce(new, old));
  keys jsonb := '{}';
  payload jsonb;
  col text;
begin
  foreach col in array tg_argv loop
    keys := keys || jsonb_build_object(col, rec -> col);
  end loop;
  payload := jsonb_build_object('schema', tg_table_schema, 'table', tg_table_name, 'type', tg_op,
    'key', keys, 'at', clock_timestamp());
  -- A deleted row travels whole (for subscribers' filters) while it fits in a notification.
  if tg_op = 'DELETE' and octet_length(rec::text) < 6000 then
    payload := payload || jsonb_build_object('old', rec);
  end if;
  perform pg_notify('local_cloud_changes', payload::text);
  return null;
end $$;

-- Watches a table's changes for realtime; the key columns identify each row.
create or replace function realtime.watch(tbl regclass, variadic key_columns text[]) returns void language plpgsql as $$
begin
  execute format('create trigger realtime_changes after insert or update or delete on %s for each row execute function realtime.notify_change(%s)',
    tbl, (select string_agg(quote_literal(c), ', ') from unnest(key_columns) c));
end $$;
