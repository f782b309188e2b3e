-- Links recorded the way the back end records them: an issue whose title, body or comments mention
-- "#{number}" of another issue of its project links to that issue (`issue` -> `issue`, origin
-- `mention`); the link goes again when the last mention goes. Links of other origins are never
-- touched here. Plus indexes for the project reads of links, releases and security alerts.

create index if not exists entity_link_project_idx on public.entity_link (project_id, created_at);
create index if not exists entity_link_source_idx on public.entity_link (source_kind, source_ref);
create index if not exists entity_link_target_idx on public.entity_link (target_kind, target_ref);
create index if not exists issue_project_number_idx on public.issue (project_id, number);
create index if not exists release_repository_idx on public.release (repository_id, published_at desc);
create index if not exists security_alert_repository_idx on public.security_alert (repository_id);

-- The numbers each issue mentions, resolved or not, so an issue that arrives (or is renumbered) finds
-- the issues that mention it by index instead of by reading every text of its project.
create table private.issue_mention (
  issue_id uuid not null references public.issue(id) on delete cascade,
  project_id uuid not null,
  number int not null,
  primary key (issue_id, number)
);
create index issue_mention_number_idx on private.issue_mention (project_id, number);

-- The issue numbers a text mentions: "#" and digits, not inside a word, an HTML entity or a path.
create or replace function private.mentioned_issue_numbers(body text) returns int[]
  language sql immutable set search_path = '' as $$
  select coalesce(array_agg(distinct m[1]::int), '{}')
  from regexp_matches(coalesce(body, ''), '(?<![[:alnum:]_&#/])#([0-9]{1,9})(?![[:alnum:]_])', 'g') as m
$$;

-- Brings the mention links of one issue in line with its title, body and comments.
create or replace function private.sync_issue_mentions(i uuid) returns void
  language plpgsql security definer set search_path = '' as $$
declare
  src public.issue%rowtype;
  numbers int[];
  targets text[];
begin
  select * into src from public.issue where id = i;
  if not found then
    delete from public.entity_link where origin = 'mention' and source_kind = 'issue' and source_ref = i::text;
    return;
  end if;
  numbers := private.mentioned_issue_numbers(src.title)
          || private.mentioned_issue_numbers(src.body)
          || coalesce((select array_agg(n) from public.comment c, unnest(private.mentioned_issue_numbers(c.body)) n
                       where c.issue_id = i), '{}');
  delete from private.issue_mention m
   where m.issue_id = i and (not (m.number = any(numbers)) or m.project_id <> src.project_id);
  insert into private.issue_mention (issue_id, project_id, number)
  select distinct i, src.project_id, n from unnest(numbers) n
  on conflict (issue_id, number) do nothing;
  if cardinality(numbers) = 0 then
    delete from public.entity_link where origin = 'mention' and source_kind = 'issue' and source_ref = i::text;
    return;
  end if;
  -- One issue per number: the one of the same repository when there is one.
  select coalesce(array_agg(t.id::text), '{}') into targets
  from (select distinct on (x.number) x.id
        from public.issue x
        where x.project_id = src.project_id and x.number = any(numbers) and x.id <> i
        order by x.number, (x.repository_id is not distinct from src.repository_id) desc, x.source_created_at, x.id) t;
  delete from public.entity_link l
   where l.origin = 'mention' and l.source_kind = 'issue' and l.source_ref = i::text
     and (l.target_kind <> 'issue' or not (l.target_ref = any(targets)) or l.project_id <> src.project_id);
  insert into public.entity_link (project_id, source_kind, source_ref, target_kind, target_ref, origin)
  select src.project_id, 'issue', i::text, 'issue', t, 'mention'
  from unnest(targets) t
  where not exists (select 1 from public.entity_link l
                    where l.origin = 'mention' and l.source_kind = 'issue' and l.source_ref = i::text
                      and l.target_kind = 'issue' and l.target_ref = t);
end $$;

-- Mentions of issues that did not exist yet are linked once the issue arrives: once per statement,
-- through the recorded mention numbers, so bulk inserts stay linear.
create or replace function private.issues_added_mentions() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  perform private.sync_issue_mentions(t.id)
  from (
    select a.id from added a
     where cardinality(private.mentioned_issue_numbers(a.title) || private.mentioned_issue_numbers(a.body)) > 0
    union
    select m.issue_id as id from private.issue_mention m join added a on a.project_id = m.project_id and a.number = m.number
  ) t;
  return null;
end $$;

create or replace function private.issue_mentions_changed() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    delete from public.entity_link where origin = 'mention' and source_kind = 'issue' and source_ref = old.id::text;
    delete from public.entity_link where origin = 'mention' and target_kind = 'issue' and target_ref = old.id::text;
    return null;
  end if;
  perform private.sync_issue_mentions(new.id);
  -- A renumbered issue (or one moved to another project) may be mentioned elsewhere already, and
  -- links to it under its old number go.
  if new.number is distinct from old.number or new.project_id <> old.project_id then
    perform private.sync_issue_mentions(t.id)
    from (
      select m.issue_id as id from private.issue_mention m
       where m.project_id = new.project_id and m.number = new.number and m.issue_id <> new.id
      union
      select l.source_ref::uuid from public.entity_link l
       where l.origin = 'mention' and l.source_kind = 'issue' and l.target_kind = 'issue' and l.target_ref = new.id::text
    ) t;
  end if;
  return null;
end $$;

create trigger issue_mention_links after insert on public.issue
  referencing new table as added
  for each statement execute function private.issues_added_mentions();
create trigger issue_mention_links_update after update of title, body, number, project_id, repository_id on public.issue
  for each row
  when (old.title is distinct from new.title or old.body is distinct from new.body or old.number is distinct from new.number
        or old.project_id is distinct from new.project_id or old.repository_id is distinct from new.repository_id)
  execute function private.issue_mentions_changed();
create trigger issue_mention_links_delete after delete on public.issue
  for each row execute function private.issue_mentions_changed();

create or replace function private.comment_mentions_changed() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  if tg_op in ('UPDATE', 'DELETE') then perform private.sync_issue_mentions(old.issue_id); end if;
  if tg_op in ('INSERT', 'UPDATE') and (tg_op = 'INSERT' or new.issue_id <> old.issue_id) then
    perform private.sync_issue_mentions(new.issue_id);
  end if;
  return null;
end $$;

create trigger comment_mention_links after insert or delete or update of body, issue_id on public.comment
  for each row execute function private.comment_mentions_changed();

-- The issues already present when the links start to be recorded.
select private.sync_issue_mentions(id) from public.issue;
