-- Demo agent schedules of the demo project: the demo user's managed digest and local check, the
-- teammate's local triage and a managed report paused for the plan limit, with finished runs.
insert into public.agent_schedule (id, project_id, owner_id, name, instruction, executor, model, local_agent, unattended,
  cron_expression, timezone, next_run_at, last_run_at, status, paused_reason, catch_up, created_at, updated_at)
select s.id::uuid, '00000000-0000-4000-8000-0000000000c0', s.owner::uuid, s.name, s.instruction, s.executor, s.model, s.agent,
  s.unattended, s.cron, s.zone, now() + s.next_in, now() - s.last_ago, s.status, s.reason::jsonb, s.catch_up,
  now() - s.created_ago, now() - s.created_ago
from (values
  ('00000000-0000-4000-8009-000000000001', '00000000-0000-4000-8000-000000000001', 'Morning digest',
   'Summarise yesterday''s closed issues and merged PRs into docs/daily.', 'managed', 'sonnet', '', true,
   '0 9 * * 1-5', 'Asia/Tokyo', interval '14 hours', interval '10 hours', 'active', null, false, interval '20 days'),
  ('00000000-0000-4000-8009-000000000002', '00000000-0000-4000-8000-000000000001', 'Dependency check',
   'Check the app''s dependencies for updates and list them in docs/dependencies.md.', 'local', '', 'claude', true,
   '0 18 * * 5', 'Asia/Tokyo', interval '3 days', null, 'active', null, true, interval '6 days'),
  ('00000000-0000-4000-8009-000000000003', '00000000-0000-4000-8000-000000000002', 'Issue triage',
   'Label the new issues of the week and suggest an assignee for each.', 'local', '', 'codex', true,
   '30 8 * * 1', 'Europe/London', interval '4 days', interval '3 days', 'active', null, false, interval '15 days'),
  ('00000000-0000-4000-8009-000000000004', '00000000-0000-4000-8000-000000000002', 'Weekly report',
   'Write the week''s progress report into docs/reports.', 'managed', 'opus', '', true,
   '0 17 * * 5', 'America/New_York', null, interval '7 days', 'paused', '{"type": "plan_limit"}', false, interval '30 days')
) as s(id, owner, name, instruction, executor, model, agent, unattended, cron, zone, next_in, last_ago, status, reason, catch_up, created_ago);

-- Finished runs: the digest's last three days (one failed), the triage's last run on the teammate's
-- device, and the report's last managed run.
insert into public.agent_session (id, project_id, schedule_id, created_by, agent_kind, title, status, summary, error, trigger,
  model, scheduled_for, credits_used, created_at, updated_at, last_activity_at)
select r.id::uuid, '00000000-0000-4000-8000-0000000000c0', r.schedule::uuid, r.owner::uuid, r.kind, r.title, r.status, r.summary,
  r.error, 'schedule', r.model, now() - r.ago, r.credits, now() - r.ago, now() - r.ago + r.took, now() - r.ago + r.took
from (values
  ('00000000-0000-4000-8009-100000000001', '00000000-0000-4000-8009-000000000001', '00000000-0000-4000-8000-000000000001',
   'managed', 'Morning digest', 'done', E'Closed 3 issues and merged 2 PRs yesterday.\nWrote docs/daily/yesterday.md.', null,
   'sonnet', 10, interval '10 hours', interval '95 seconds'),
  ('00000000-0000-4000-8009-100000000002', '00000000-0000-4000-8009-000000000001', '00000000-0000-4000-8000-000000000001',
   'managed', 'Morning digest', 'failed', '', 'agent_error', 'sonnet', 4, interval '34 hours', interval '40 seconds'),
  ('00000000-0000-4000-8009-100000000003', '00000000-0000-4000-8009-000000000001', '00000000-0000-4000-8000-000000000001',
   'managed', 'Morning digest', 'done', 'Nothing closed or merged yesterday; docs/daily left unchanged.', null,
   'sonnet', 12, interval '58 hours', interval '70 seconds'),
  ('00000000-0000-4000-8009-100000000004', '00000000-0000-4000-8009-000000000003', '00000000-0000-4000-8000-000000000002',
   'local', 'Issue triage', 'done', 'Labelled 4 new issues and suggested assignees.', null, null, 0,
   interval '3 days', interval '4 minutes'),
  ('00000000-0000-4000-8009-100000000005', '00000000-0000-4000-8009-000000000004', '00000000-0000-4000-8000-000000000002',
   'managed', 'Weekly report', 'done', 'Wrote docs/reports/week.md.', null, 'opus', 25, interval '7 days', interval '3 minutes')
) as r(id, schedule, owner, kind, title, status, summary, error, model, credits, ago, took);

insert into public.agent_session_event (session_id, kind, body, payload, created_at)
select '00000000-0000-4000-8009-100000000001', e.kind, e.body, e.payload::jsonb, now() - interval '10 hours' + e.after
from (values
  ('thought', 'Reading yesterday''s closed issues and merged pull requests.', '{"kind": "thought"}', interval '5 seconds'),
  ('action', 'list_work_items', '{"kind": "action", "toolName": "list_work_items"}', interval '20 seconds'),
  ('response', 'Closed 3 issues and merged 2 PRs yesterday.', '{"kind": "response"}', interval '90 seconds')
) as e(kind, body, payload, after);
