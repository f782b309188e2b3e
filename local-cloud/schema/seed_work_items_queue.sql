-- Demo sessions waiting in the queue: one for the local agent on an issue of the demo project in
-- demo-app, and one for a cloud coding agent, which the local queue never lists.
insert into public.agent_session (id, project_id, issue_id, created_by, agent_kind, title, status, trigger,
  created_at, updated_at, last_activity_at)
values
  ('00000000-0000-4000-8007-000000000010', '00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8001-000000000010',
   '00000000-0000-4000-8000-000000000001', 'local', 'Filter issues by label (follow-up)', 'queued', 'manual',
   now() - interval '40 minutes', now() - interval '40 minutes', now() - interval '40 minutes'),
  ('00000000-0000-4000-8007-000000000011', '00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8001-000000000016',
   '00000000-0000-4000-8000-000000000001', 'copilot', 'Share link to an issue (follow-up)', 'queued', 'manual',
   now() - interval '60 minutes', now() - interval '60 minutes', now() - interval '60 minutes');
