-- Demo work items for the demo project: the six default statuses, labels, milestones, an epic,
-- Sprint 1 with dates, about thirty issues (mirrored and drafts) and a few comments.
update public.sprint set goal = 'Ship the first usable board', start_date = date_trunc('day', now()) - interval '3 days',
  end_date = date_trunc('day', now()) + interval '10 days', committed_points = 21
where project_id = '00000000-0000-4000-8000-0000000000c0' and name = 'Sprint 1';
insert into public.sprint (id, project_id, name, goal, state, start_date, end_date, created_at) values
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8000-0000000000c0', 'Sprint 2', 'Polish and release',
   'planned', date_trunc('day', now()) + interval '11 days', date_trunc('day', now()) + interval '24 days', now() + interval '1 second');

insert into public.status_option (project_id, key, display_name, color, category, "order") values
  ('00000000-0000-4000-8000-0000000000c0', 'backlog', 'Backlog', '#8b95a3', 'backlog', 0),
  ('00000000-0000-4000-8000-0000000000c0', 'todo', 'Todo', '#b6c2d1', 'todo', 1),
  ('00000000-0000-4000-8000-0000000000c0', 'in-progress', 'In Progress', '#f5b544', 'in_progress', 2),
  ('00000000-0000-4000-8000-0000000000c0', 'ready-for-agent', 'Agent Queue', '#38bdf8', 'in_progress', 3),
  ('00000000-0000-4000-8000-0000000000c0', 'in-review', 'In Review', '#c084fc', 'in_progress', 4),
  ('00000000-0000-4000-8000-0000000000c0', 'done', 'Done', '#3fb97f', 'done', 5);

insert into public.repo_label (repository_id, name, color, description)
select r.id, l.name, l.color, l.description
from public.repository r,
  (values ('bug', 'd73a4a', 'Something isn''t working'), ('enhancement', 'a2eeef', 'New feature or request'),
          ('documentation', '0075ca', 'Improvements or additions to documentation'), ('good first issue', '7057ff', 'Good for newcomers'))
    as l(name, color, description)
where r.name = 'demo-app';

insert into public.milestone (id, repository_id, project_id, external_id, number, title, description, state, due_on)
select '00000000-0000-4000-8000-0000000000e1', r.id, null, 'MI_demo_1', 1, 'Public Beta', 'First public build', 'open',
  date_trunc('day', now()) + interval '30 days'
from public.repository r where r.name = 'demo-app';
insert into public.milestone (id, repository_id, project_id, title, description, due_on) values
  ('00000000-0000-4000-8000-0000000000e2', null, '00000000-0000-4000-8000-0000000000c0', 'Design freeze', 'Not yet on the git host', null);

insert into public.epic (id, project_id, name, description, color, start_date, target_date, "order") values
  ('00000000-0000-4000-8000-0000000000f1', '00000000-0000-4000-8000-0000000000c0', 'Task management core',
   'Issues, statuses and the board', '#5ed0b0', date_trunc('day', now()) - interval '7 days', date_trunc('day', now()) + interval '30 days', 0);

-- 24 mirrored issues in demo-app (numbers 1-24) and 6 drafts; every status and priority occurs.
insert into public.issue (id, project_id, repository_id, provider, external_id, number, title, body, state, status_label,
  priority_label, labels, assignees, assignee_user_id, milestone_id, author_external_id, author_login, created_by,
  story_points, backlog_rank, source_created_at, source_updated_at)
select
  ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid,
  '00000000-0000-4000-8000-0000000000c0',
  r.id, 'github', 'I_demo_' || n, n,
  (array['Board columns follow the project statuses', 'Drag cards between columns', 'Quick add on every column',
         'Filter issues by label', 'Keyboard shortcut for new issue', 'Sprint burndown chart', 'Story point picker',
         'Mirror labels from the git host', 'Comment reactions', 'Share link to an issue', 'Offline status changes',
         'Search issues by number'])[1 + (n - 1) % 12] || case when n > 12 then ' (follow-up)' else '' end,
  'Demo issue number ' || n || '.',
  case when (array['backlog', 'todo', 'in-progress', 'ready-for-agent', 'in-review', 'done'])[1 + (n - 1) % 6] = 'done'
       then 'closed' else 'open' end,
  (array['backlog', 'todo', 'in-progress', 'ready-for-agent', 'in-review', 'done'])[1 + (n - 1) % 6],
  (array['urgent', 'high', 'medium', 'low'])[1 + (n - 1) % 4],
  case n % 5 when 0 then '["bug"]'::jsonb when 1 then '["enhancement"]'::jsonb when 2 then '["bug", "good first issue"]'::jsonb
              when 3 then '["documentation", "agent:claude"]'::jsonb else '[]'::jsonb end,
  case when n % 3 = 0 then '[{"externalId": "1001", "login": "demo"}]'::jsonb else '[]'::jsonb end,
  case when n % 3 = 0 then '00000000-0000-4000-8000-000000000001'::uuid
       when n % 3 = 1 then '00000000-0000-4000-8000-000000000002'::uuid end,
  case when n % 4 = 0 then '00000000-0000-4000-8000-0000000000e1'::uuid end,
  '1001', 'demo', null,
  (array[1, 2, 3, 5, 8, 13, null])[1 + (n - 1) % 7],
  lpad(to_hex(n * 16), 4, '0'),
  now() - make_interval(days => 40 - n), now() - make_interval(hours => n * 5)
from generate_series(1, 24) n, public.repository r where r.name = 'demo-app';

insert into public.issue (id, project_id, title, body, status_label, priority_label, created_by, story_points, backlog_rank,
  source_created_at, source_updated_at)
select
  ('00000000-0000-4000-8002-' || lpad(to_hex(n), 12, '0'))::uuid,
  '00000000-0000-4000-8000-0000000000c0',
  (array['Draft: onboarding checklist', 'Draft: dark mode polish', 'Draft: export board as CSV',
         'Draft: weekly digest mail', 'Draft: saved view sharing', 'Draft: roadmap zoom levels'])[n],
  '', (array['backlog', 'todo', 'backlog', 'in-progress', 'todo', 'backlog'])[n],
  (array['low', 'medium', 'high', 'medium', 'urgent', 'low'])[n],
  '00000000-0000-4000-8000-000000000001', case when n % 2 = 0 then 3 end, lpad(to_hex(500 + n * 16), 4, '0'),
  now() - make_interval(days => 10 - n), now() - make_interval(hours => n)
from generate_series(1, 6) n;

-- Sprint 1 holds the open non-backlog issues 2-10; Sprint 2 (planned) issues 14 and 15.
insert into public.sprint_item (sprint_id, issue_id)
select s.id, ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid
from public.sprint s, generate_series(2, 10) n
where s.project_id = '00000000-0000-4000-8000-0000000000c0' and s.name = 'Sprint 1' and (n - 1) % 6 <> 0;
insert into public.sprint_item (sprint_id, issue_id) values
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8001-00000000000e'),
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8001-00000000000f');

insert into public.epic_item (epic_id, issue_id)
select '00000000-0000-4000-8000-0000000000f1', ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid
from generate_series(1, 6) n;

insert into public.comment (issue_id, body, author_external_id, author_login, author_user_id, source_created_at) values
  ('00000000-0000-4000-8001-000000000001', 'Columns should follow the order of the status list.', '1001', 'demo', null, now() - interval '3 days'),
  ('00000000-0000-4000-8001-000000000001', 'Agreed, and hide Backlog in the sprint scope.', null, null,
   '00000000-0000-4000-8000-000000000002', now() - interval '2 days'),
  ('00000000-0000-4000-8001-000000000001', 'CI passed on the preview build.', '41898282', 'github-actions[bot]', null, now() - interval '1 day'),
  ('00000000-0000-4000-8001-000000000004', 'Starting work on the label filter.', '1001', 'demo', null, now() - interval '5 hours');
