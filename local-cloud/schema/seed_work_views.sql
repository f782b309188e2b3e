-- Demo saved views of the demo user: one view of the demo project and one across the tenant, and
-- some development on the git host for the demo issues (pull requests, links, a branch, sub-issues).
insert into public.saved_view (id, tenant_id, owner_id, name, layout, scope, filter, sort, created_at) values
  ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000a0', '00000000-0000-4000-8000-000000000001',
   'Urgent and high', 'list', '{"projects": ["00000000-0000-4000-8000-0000000000c0"]}',
   '{"priority": ["urgent", "high"]}', '[{"field": "number", "dir": "asc"}]', now() - interval '2 days'),
  ('00000000-0000-4000-8000-0000000000a2', '00000000-0000-4000-8000-0000000000a0', '00000000-0000-4000-8000-000000000001',
   'Everything in review', 'board', '{"tenant": true}', '{"status": ["in-review"]}', '[]', now() - interval '1 day');

insert into public.pull_request (id, repository_id, number, title, state, head_ref, changed_files, additions, deletions,
  author_login, merged_at, review_decision, ci_status, source_created_at, source_updated_at)
select v.id::uuid, r.id, v.number, v.title, v.state, v.head_ref, 3, 40, 12, 'demo', v.merged_at, v.review, v.ci,
  now() - interval '3 days', now() - make_interval(hours => v.number)
from public.repository r,
  (values ('00000000-0000-4000-8003-000000000031', 31, 'Board columns from statuses', 'merged', '1-board-columns', now() - interval '1 day', 'approved', 'success'),
          ('00000000-0000-4000-8003-000000000032', 32, 'Label filter', 'open', '4-filter-issues-by-label', null::timestamptz, 'approved', 'success'),
          ('00000000-0000-4000-8003-000000000033', 33, 'Burndown chart', 'open', '6-sprint-burndown-chart', null::timestamptz, 'none', 'failure'))
    as v(id, number, title, state, head_ref, merged_at, review, ci)
where r.name = 'demo-app';

insert into public.issue_pull_request (issue_id, pull_request_id, is_primary) values
  ('00000000-0000-4000-8001-000000000001', '00000000-0000-4000-8003-000000000031', true),
  ('00000000-0000-4000-8001-000000000004', '00000000-0000-4000-8003-000000000032', true),
  ('00000000-0000-4000-8001-000000000006', '00000000-0000-4000-8003-000000000033', false);

insert into public.issue_branch (issue_id, repository_id, name)
select '00000000-0000-4000-8001-000000000002', r.id, '2-drag-cards-between-columns' from public.repository r where r.name = 'demo-app';

-- Issue 7 holds issue 6 as a sub-issue, so it shows the sub-issue's pull request.
insert into public.issue_relation (parent_id, child_id, type) values
  ('00000000-0000-4000-8001-000000000007', '00000000-0000-4000-8001-000000000006', 'sub_issue');

-- A rank ending in "0" leaves no key below it, so boards treat it as no rank: the demo ranks get a
-- last digit that keeps their order.
update public.issue set backlog_rank = backlog_rank || 'i' where backlog_rank like '%0';
