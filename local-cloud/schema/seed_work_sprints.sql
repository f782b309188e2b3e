-- Demo planning history: three completed sprints with points (the velocity), Sprint 1's
-- burndown so far, two more epics with one dependency, and milestones inside and far outside
-- the roadmap's window.
insert into public.sprint (id, project_id, name, goal, state, start_date, end_date, committed_points, completed_points, created_at) values
  ('00000000-0000-4000-8000-0000000000d5', '00000000-0000-4000-8000-0000000000c0', 'Foundations', 'Sign-in and the project list',
   'completed', date_trunc('day', now()) - interval '45 days', date_trunc('day', now()) - interval '32 days', 18, 15, now() - interval '46 days'),
  ('00000000-0000-4000-8000-0000000000d6', '00000000-0000-4000-8000-0000000000c0', 'Prototype', null,
   'completed', date_trunc('day', now()) - interval '31 days', date_trunc('day', now()) - interval '18 days', 24, 21, now() - interval '32 days'),
  ('00000000-0000-4000-8000-0000000000d7', '00000000-0000-4000-8000-0000000000c0', 'Hardening', 'Fix what the prototype found',
   'completed', date_trunc('day', now()) - interval '17 days', date_trunc('day', now()) - interval '4 days', 20, 18, now() - interval '18 days');

-- Done issues delivered in the completed sprints; issue 3 was carried over from Hardening into Sprint 1.
insert into public.sprint_item (sprint_id, issue_id) values
  ('00000000-0000-4000-8000-0000000000d5', '00000000-0000-4000-8001-000000000006'),
  ('00000000-0000-4000-8000-0000000000d5', '00000000-0000-4000-8001-00000000000c'),
  ('00000000-0000-4000-8000-0000000000d6', '00000000-0000-4000-8001-000000000012'),
  ('00000000-0000-4000-8000-0000000000d7', '00000000-0000-4000-8001-000000000018'),
  ('00000000-0000-4000-8000-0000000000d7', '00000000-0000-4000-8001-000000000003');

-- Sprint 1's earlier days; today's snapshot is kept by the database as its issues change.
insert into public.sprint_snapshot (sprint_id, snapshot_on, remaining_points)
select s.id, ((now() at time zone 'utc')::date - d), (array[21, 19, 16])[4 - d]
from public.sprint s, generate_series(1, 3) d
where s.project_id = '00000000-0000-4000-8000-0000000000c0' and s.name = 'Sprint 1'
on conflict (sprint_id, snapshot_on) do nothing;

insert into public.epic (id, project_id, name, description, color, start_date, target_date, "order") values
  ('00000000-0000-4000-8000-0000000000f2', '00000000-0000-4000-8000-0000000000c0', 'Sprint planning',
   'Sprints, capacity and the burndown', '#38bdf8', date_trunc('day', now()) + interval '14 days', date_trunc('day', now()) + interval '70 days', 1024),
  ('00000000-0000-4000-8000-0000000000f3', '00000000-0000-4000-8000-0000000000c0', 'Roadmap',
   'Quarters, epics and milestones', '#c084fc', date_trunc('day', now()) + interval '60 days', date_trunc('day', now()) + interval '150 days', 2048);
update public.epic set "order" = 0 where id = '00000000-0000-4000-8000-0000000000f1';

insert into public.epic_item (epic_id, issue_id)
select '00000000-0000-4000-8000-0000000000f2', ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid
from generate_series(7, 10) n;
insert into public.epic_item (epic_id, issue_id)
select '00000000-0000-4000-8000-0000000000f3', ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid
from generate_series(13, 15) n;

-- The roadmap waits for sprint planning.
insert into public.epic_dependency (epic_id, depends_on_epic_id) values
  ('00000000-0000-4000-8000-0000000000f3', '00000000-0000-4000-8000-0000000000f2');

insert into public.milestone (id, repository_id, project_id, title, description, due_on) values
  ('00000000-0000-4000-8000-0000000000e3', null, '00000000-0000-4000-8000-0000000000c0', 'Planning review', 'Sprints and roadmap in use',
   date_trunc('day', now()) + interval '90 days'),
  ('00000000-0000-4000-8000-0000000000e4', null, '00000000-0000-4000-8000-0000000000c0', 'Long-term support', 'Far beyond the roadmap window',
   date_trunc('day', now()) + interval '5 years');
