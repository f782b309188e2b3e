-- The changed files of mirrored pull requests (with their patches) and the reviews submitted from
-- this app. Both are read under the pull request's repository; every write goes through a function.
create table public.pull_request_file (
  id uuid primary key default gen_random_uuid(),
  pull_request_id uuid not null references public.pull_request(id) on delete cascade,
  position int not null default 0,
  filename text not null,
  status text not null default 'modified' check (status in ('added', 'removed', 'modified', 'renamed', 'copied', 'changed', 'unchanged')),
  additions int not null default 0,
  deletions int not null default 0,
  patch text,
  unique (pull_request_id, filename)
);
create index pull_request_file_pr_idx on public.pull_request_file (pull_request_id, position);

create table public.pull_request_review (
  id uuid primary key default gen_random_uuid(),
  pull_request_id uuid not null references public.pull_request(id) on delete cascade,
  user_id uuid not null references public.users(id) on delete cascade,
  event text not null check (event in ('approve', 'request_changes', 'comment')),
  body text,
  created_at timestamptz not null default now()
);
create index pull_request_review_pr_idx on public.pull_request_review (pull_request_id, created_at);

alter table public.pull_request_file enable row level security;
alter table public.pull_request_review enable row level security;

create or replace function private.can_see_pull_request(p uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.pull_request pr where pr.id = p and private.can_see_repository(pr.repository_id))
$$;

create policy pull_request_file_read on public.pull_request_file for select to authenticated
  using (private.can_see_pull_request(pull_request_id));
create policy pull_request_review_read on public.pull_request_review for select to authenticated
  using (private.can_see_pull_request(pull_request_id));

grant select on public.pull_request_file, public.pull_request_review to authenticated;
