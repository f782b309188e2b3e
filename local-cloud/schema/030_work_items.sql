-- Work items and planning: issues mirrored from the git host (or drafts), their comments and reactions,
-- relations, branches, commits and pull requests, milestones, releases, deployments, security alerts,
-- sprints, epics, statuses, saved views and entity links; the change log `sync_log` with its wake
-- broadcast; the issue search. Clients only read (reactions and saved views excepted); every other
-- write goes through the `work-item`, `scrum` and `manage` functions.

-- Sprints move planned -> active -> completed and carry their goal, dates and points.
alter table public.sprint drop constraint if exists sprint_state_check;
update public.sprint set state = 'completed' where state = 'closed';
alter table public.sprint add constraint sprint_state_check check (state in ('planned', 'active', 'completed'));
alter table public.sprint
  add column goal text,
  add column start_date timestamptz,
  add column end_date timestamptz,
  add column committed_points int,
  add column completed_points int;

-- A repository is visible to its workspace's members and, once linked, to whoever sees its project.
create or replace function private.can_see_repository(r uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.repository repo where repo.id = r
                 and (private.is_workspace_member(repo.workspace_id)
                      or (repo.project_id is not null and private.can_see_project(repo.project_id))))
$$;

create table public.sprint_snapshot (
  id uuid primary key default gen_random_uuid(),
  sprint_id uuid not null references public.sprint(id) on delete cascade,
  snapshot_on date not null,
  remaining_points int not null default 0,
  unique (sprint_id, snapshot_on)
);

create table public.status_option (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  key text not null,
  display_name text not null,
  color text not null default '#8b95a3',
  category text not null check (category in ('backlog', 'todo', 'in_progress', 'done', 'canceled')),
  "order" int not null default 0,
  created_at timestamptz not null default now(),
  unique (project_id, key)
);

create table public.milestone (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid references public.repository(id) on delete cascade,
  project_id uuid references public.project(id) on delete cascade,
  external_id text,
  number int,
  sync_state text not null default 'synced',
  title text not null,
  description text not null default '',
  state text not null default 'open' check (state in ('open', 'closed')),
  due_on timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check (repository_id is not null or project_id is not null)
);

create table public.issue (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  repository_id uuid references public.repository(id) on delete set null,
  provider text not null default 'github',
  external_id text,
  number int,
  sync_state text not null default 'synced',
  title text not null,
  body text not null default '',
  state text not null default 'open' check (state in ('open', 'closed')),
  status_label text,
  priority_label text,
  assignees jsonb not null default '[]'::jsonb,
  labels jsonb not null default '[]'::jsonb,
  milestone_id uuid references public.milestone(id) on delete set null,
  author_external_id text,
  author_login text,
  created_by uuid references public.users(id) on delete set null,
  story_points int,
  backlog_rank text,
  assignee_user_id uuid references public.users(id) on delete set null,
  source_created_at timestamptz not null default now(),
  source_updated_at timestamptz not null default now(),
  unique (repository_id, number)
);
create index issue_project_idx on public.issue (project_id);
create index issue_updated_idx on public.issue (source_updated_at desc);

create table public.comment (
  id uuid primary key default gen_random_uuid(),
  issue_id uuid not null references public.issue(id) on delete cascade,
  body text not null,
  author_external_id text,
  author_login text,
  author_user_id uuid references public.users(id) on delete set null,
  source_created_at timestamptz not null default now()
);
create index comment_issue_idx on public.comment (issue_id);

create table public.comment_reaction (
  id uuid primary key default gen_random_uuid(),
  comment_id uuid not null references public.comment(id) on delete cascade,
  user_id uuid not null default auth.uid() references public.users(id) on delete cascade,
  emoji text not null check (length(emoji) between 1 and 64),
  created_at timestamptz not null default now(),
  unique (comment_id, user_id, emoji)
);

create table public.issue_relation (
  id uuid primary key default gen_random_uuid(),
  parent_id uuid not null references public.issue(id) on delete cascade,
  child_id uuid not null references public.issue(id) on delete cascade,
  type text not null check (type in ('sub_issue', 'depends_on', 'blocks')),
  created_at timestamptz not null default now(),
  unique (parent_id, child_id, type),
  check (parent_id <> child_id)
);

create table public.issue_branch (
  id uuid primary key default gen_random_uuid(),
  issue_id uuid not null references public.issue(id) on delete cascade,
  repository_id uuid references public.repository(id) on delete cascade,
  name text not null,
  created_at timestamptz not null default now()
);

create table public.issue_commit (
  id uuid primary key default gen_random_uuid(),
  issue_id uuid not null references public.issue(id) on delete cascade,
  sha text not null,
  message_headline text not null default '',
  author_login text,
  is_closing boolean not null default false,
  on_default_branch boolean not null default false,
  committed_at timestamptz
);

create table public.pull_request (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid not null references public.repository(id) on delete cascade,
  number int not null,
  title text not null,
  state text not null default 'open',
  body text not null default '',
  head_ref text,
  changed_files int not null default 0,
  additions int not null default 0,
  deletions int not null default 0,
  author_login text,
  merged_at timestamptz,
  review_decision text,
  ci_status text,
  preview_links jsonb not null default '[]'::jsonb,
  source_created_at timestamptz not null default now(),
  source_updated_at timestamptz not null default now(),
  unique (repository_id, number)
);

create table public.issue_pull_request (
  id uuid primary key default gen_random_uuid(),
  issue_id uuid not null references public.issue(id) on delete cascade,
  pull_request_id uuid not null references public.pull_request(id) on delete cascade,
  is_primary boolean not null default false,
  created_at timestamptz not null default now(),
  unique (issue_id, pull_request_id)
);

create table public.release (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid not null references public.repository(id) on delete cascade,
  tag_name text not null,
  name text,
  state text not null default 'published',
  url text,
  published_at timestamptz
);

create table public.deployment (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid not null references public.repository(id) on delete cascade,
  environment text not null,
  state text not null default 'pending',
  sha text,
  ref text,
  environment_url text,
  source_updated_at timestamptz
);

create table public.security_alert (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid not null references public.repository(id) on delete cascade,
  kind text not null default 'dependabot',
  number int not null,
  state text not null default 'open',
  severity text not null default 'unknown',
  title text not null,
  url text,
  source_updated_at timestamptz
);

create table public.sprint_item (
  id uuid primary key default gen_random_uuid(),
  sprint_id uuid not null references public.sprint(id) on delete cascade,
  issue_id uuid not null references public.issue(id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (sprint_id, issue_id)
);
create index sprint_item_issue_idx on public.sprint_item (issue_id);

create table public.epic (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  name text not null,
  description text not null default '',
  color text not null default '#5ed0b0',
  start_date timestamptz,
  target_date timestamptz,
  "order" int not null default 0,
  archived boolean not null default false,
  created_at timestamptz not null default now()
);

create table public.epic_item (
  id uuid primary key default gen_random_uuid(),
  epic_id uuid not null references public.epic(id) on delete cascade,
  issue_id uuid not null references public.issue(id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (epic_id, issue_id)
);

create table public.epic_dependency (
  id uuid primary key default gen_random_uuid(),
  epic_id uuid not null references public.epic(id) on delete cascade,
  depends_on_epic_id uuid not null references public.epic(id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (epic_id, depends_on_epic_id),
  check (epic_id <> depends_on_epic_id)
);

create table public.saved_view (
  id uuid primary key default gen_random_uuid(),
  tenant_id uuid references public.tenant(id) on delete cascade,
  owner_id uuid not null default auth.uid() references public.users(id) on delete cascade,
  name text not null,
  layout text not null default 'list' check (layout in ('board', 'list')),
  scope jsonb not null default '{}'::jsonb,
  filter jsonb not null default '{}'::jsonb,
  sort jsonb not null default '[]'::jsonb,
  created_at timestamptz not null default now()
);

create table public.entity_link (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.project(id) on delete cascade,
  source_kind text not null,
  source_ref text not null,
  target_kind text not null,
  target_ref text not null,
  origin text,
  created_at timestamptz not null default now()
);

-- The git host's labels of a repository, as the stand-in of the provider keeps them (colour without "#").
create table public.repo_label (
  id uuid primary key default gen_random_uuid(),
  repository_id uuid not null references public.repository(id) on delete cascade,
  name text not null,
  color text not null,
  description text not null default '',
  unique (repository_id, name)
);

-- Files attached to issues; the bytes live in the private bucket "issue-attachments".
create table public.issue_attachment (
  id uuid primary key default gen_random_uuid(),
  issue_id uuid not null references public.issue(id) on delete cascade,
  comment_id uuid references public.comment(id) on delete set null,
  file_name text not null,
  content_type text not null,
  object_name text not null,
  size_bytes int not null,
  -- The git host's user-attachment address this file mirrors, when it came from there.
  asset_url text,
  created_by uuid references public.users(id) on delete set null,
  created_at timestamptz not null default now()
);
create index issue_attachment_asset_idx on public.issue_attachment (asset_url);

insert into storage.buckets (id, name, public) values ('issue-attachments', 'issue-attachments', false)
on conflict do nothing;

-- The change log: one row per change of a logged table, readable by whoever sees the project.
create table public.sync_log (
  id bigserial primary key,
  project_id uuid not null,
  table_name text not null,
  row_id text not null,
  op text not null check (op in ('INSERT', 'UPDATE', 'DELETE')),
  "row" jsonb,
  created_at timestamptz not null default now()
);
create index sync_log_project_idx on public.sync_log (project_id, id);

alter table public.sprint_snapshot enable row level security;
alter table public.status_option enable row level security;
alter table public.milestone enable row level security;
alter table public.issue enable row level security;
alter table public.comment enable row level security;
alter table public.comment_reaction enable row level security;
alter table public.issue_relation enable row level security;
alter table public.issue_branch enable row level security;
alter table public.issue_commit enable row level security;
alter table public.pull_request enable row level security;
alter table public.issue_pull_request enable row level security;
alter table public.release enable row level security;
alter table public.deployment enable row level security;
alter table public.security_alert enable row level security;
alter table public.sprint_item enable row level security;
alter table public.epic enable row level security;
alter table public.epic_item enable row level security;
alter table public.epic_dependency enable row level security;
alter table public.saved_view enable row level security;
alter table public.entity_link enable row level security;
alter table public.repo_label enable row level security;
alter table public.issue_attachment enable row level security;
alter table public.sync_log enable row level security;

-- The project of an issue, for the policies of the tables that hang off issues.
create or replace function private.can_see_issue(i uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.issue x where x.id = i and private.can_see_project(x.project_id))
$$;
create or replace function private.can_see_comment(c uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.comment x join public.issue i on i.id = x.issue_id
                 where x.id = c and private.can_see_project(i.project_id))
$$;
create or replace function private.can_see_sprint(s uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.sprint x where x.id = s and private.can_see_project(x.project_id))
$$;
create or replace function private.can_see_epic(e uuid) returns boolean
  language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.epic x where x.id = e and private.can_see_project(x.project_id))
$$;

create policy sprint_snapshot_read on public.sprint_snapshot for select to authenticated using (private.can_see_sprint(sprint_id));
create policy status_option_read on public.status_option for select to authenticated using (private.can_see_project(project_id));
create policy milestone_read on public.milestone for select to authenticated
  using ((project_id is not null and private.can_see_project(project_id))
      or (repository_id is not null and private.can_see_repository(repository_id)));
create policy issue_read on public.issue for select to authenticated using (private.can_see_project(project_id));
create policy comment_read on public.comment for select to authenticated using (private.can_see_issue(issue_id));
create policy comment_reaction_read on public.comment_reaction for select to authenticated using (private.can_see_comment(comment_id));
create policy comment_reaction_insert on public.comment_reaction for insert to authenticated
  with check (user_id = auth.uid() and private.can_see_comment(comment_id));
create policy comment_reaction_delete on public.comment_reaction for delete to authenticated using (user_id = auth.uid());
create policy issue_relation_read on public.issue_relation for select to authenticated
  using (private.can_see_issue(parent_id) and private.can_see_issue(child_id));
create policy issue_branch_read on public.issue_branch for select to authenticated using (private.can_see_issue(issue_id));
create policy issue_commit_read on public.issue_commit for select to authenticated using (private.can_see_issue(issue_id));
create policy pull_request_read on public.pull_request for select to authenticated using (private.can_see_repository(repository_id));
create policy issue_pull_request_read on public.issue_pull_request for select to authenticated using (private.can_see_issue(issue_id));
create policy release_read on public.release for select to authenticated using (private.can_see_repository(repository_id));
create policy deployment_read on public.deployment for select to authenticated using (private.can_see_repository(repository_id));
create policy security_alert_read on public.security_alert for select to authenticated using (private.can_see_repository(repository_id));
create policy sprint_item_read on public.sprint_item for select to authenticated using (private.can_see_sprint(sprint_id));
create policy epic_read on public.epic for select to authenticated using (private.can_see_project(project_id));
create policy epic_item_read on public.epic_item for select to authenticated using (private.can_see_epic(epic_id));
create policy epic_dependency_read on public.epic_dependency for select to authenticated using (private.can_see_epic(epic_id));
create policy saved_view_read on public.saved_view for select to authenticated using (owner_id = auth.uid());
create policy saved_view_insert on public.saved_view for insert to authenticated
  with check (owner_id = auth.uid() and (tenant_id is null
    or exists (select 1 from public.workspace w where w.tenant_id = saved_view.tenant_id and private.can_see_workspace(w.id))));
create policy saved_view_delete on public.saved_view for delete to authenticated using (owner_id = auth.uid());
create policy entity_link_read on public.entity_link for select to authenticated using (private.can_see_project(project_id));
create policy repo_label_read on public.repo_label for select to authenticated using (private.can_see_repository(repository_id));
create policy issue_attachment_read on public.issue_attachment for select to authenticated using (private.can_see_issue(issue_id));
create policy sync_log_read on public.sync_log for select to authenticated using (private.can_see_project(project_id));

grant select on all tables in schema public to authenticated;
grant insert (comment_id, emoji), delete on public.comment_reaction to authenticated;
grant insert (tenant_id, name, layout, scope, filter, sort), delete on public.saved_view to authenticated;

-- One trigger function logs a change of every logged table with the project it belongs to and
-- wakes that project's clients; the wake goes out when the transaction commits (one per project,
-- since equal notifications of one transaction are folded into one).
create or replace function private.log_sync_change() returns trigger
  language plpgsql security definer set search_path = '' as $$
declare
  rec jsonb := to_jsonb(coalesce(new, old));
  project uuid;
begin
  project := case tg_table_name
    when 'project' then (rec ->> 'id')::uuid
    when 'comment' then (select i.project_id from public.issue i where i.id = (rec ->> 'issue_id')::uuid)
    when 'comment_reaction' then (select i.project_id from public.comment c join public.issue i on i.id = c.issue_id
                                  where c.id = (rec ->> 'comment_id')::uuid)
    when 'issue_relation' then (select i.project_id from public.issue i where i.id = (rec ->> 'parent_id')::uuid)
    when 'sprint_item' then (select s.project_id from public.sprint s where s.id = (rec ->> 'sprint_id')::uuid)
    when 'epic_item' then (select e.project_id from public.epic e where e.id = (rec ->> 'epic_id')::uuid)
    when 'milestone' then coalesce((rec ->> 'project_id')::uuid,
                                   (select r.project_id from public.repository r where r.id = (rec ->> 'repository_id')::uuid))
    else (rec ->> 'project_id')::uuid
  end;
  -- A row whose parent went first in a cascade has no project left; the parent's change covers it.
  if project is null then return null; end if;
  insert into public.sync_log (project_id, table_name, row_id, op, "row")
  values (project, tg_table_name, rec ->> 'id', tg_op, case when tg_op = 'DELETE' then null else rec end);
  perform realtime.send('{}'::jsonb, 'wake', 'sync:' || project::text, true);
  return null;
end $$;

create trigger sync_log_change after insert or update or delete on public.project
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.sprint
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.issue
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.comment
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.comment_reaction
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.issue_relation
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.sprint_item
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.epic
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.epic_item
  for each row execute function private.log_sync_change();
create trigger sync_log_change after insert or update or delete on public.milestone
  for each row execute function private.log_sync_change();

-- The issues whose title or body holds the text (case ignored), or whose number it names ("12" or "#12").
create type public.issue_search_hit as (id uuid);
create or replace function public.search_issue_ids(search_query text) returns setof public.issue_search_hit
  language sql stable set search_path = '' as $$
  select row(i.id)::public.issue_search_hit from public.issue i
  where coalesce(btrim(search_query), '') <> ''
    and (i.title ilike '%' || replace(replace(replace(btrim(search_query), '\', '\\'), '%', '\%'), '_', '\_') || '%' escape '\'
      or i.body ilike '%' || replace(replace(replace(btrim(search_query), '\', '\\'), '%', '\%'), '_', '\_') || '%' escape '\'
      or (i.number is not null and ltrim(btrim(search_query), '#') = i.number::text))
  order by i.source_updated_at desc
$$;
revoke all on function public.search_issue_ids(text) from public;
grant execute on function public.search_issue_ids(text) to authenticated;
