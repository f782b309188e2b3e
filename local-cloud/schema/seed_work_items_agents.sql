-- Demo agent sessions on issues of the demo project: one managed session at work, one local session
-- waiting for an answer and one in review, with the events of the first.
insert into public.agent_session (id, project_id, issue_id, code_repository_id, created_by, agent_kind, title, status,
  branch_name, pr_url, summary, trigger, model, locale, created_at, updated_at, last_activity_at)
select s.id::uuid, '00000000-0000-4000-8000-0000000000c0', s.issue::uuid, r.id, '00000000-0000-4000-8000-000000000001',
  s.kind, s.title, s.status, s.branch, s.pr, s.summary, 'manual', s.model, 'en',
  now() - s.started, now() - s.active, now() - s.active
from (values
  ('00000000-0000-4000-8007-000000000001', '00000000-0000-4000-8001-000000000004', 'managed', 'Filter issues by label',
   'working', 'agent/4-filter-by-label', null, '', 'sonnet', interval '12 minutes', interval '2 minutes'),
  ('00000000-0000-4000-8007-000000000002', '00000000-0000-4000-8001-00000000000a', 'local', 'Share link to an issue',
   'awaiting_input', null, null, '', null, interval '50 minutes', interval '25 minutes'),
  ('00000000-0000-4000-8007-000000000003', '00000000-0000-4000-8001-000000000005', 'managed', 'Keyboard shortcut for new issue',
   'in_review', 'agent/5-new-issue-shortcut', 'https://github.com/vexlor-demo/demo-app/pull/41',
   'Added the shortcut and its entry in the shortcut list.', 'opus', interval '5 hours', interval '3 hours')
) as s(id, issue, kind, title, status, branch, pr, summary, model, started, active),
public.repository r where r.name = 'demo-app';

insert into public.agent_session_event (session_id, kind, body, payload, created_at)
select '00000000-0000-4000-8007-000000000001', e.kind, e.body, e.payload::jsonb, now() - e.ago
from (values
  ('thought', 'Reading how the issue list filters today.', '{"kind":"thought","text":"Reading how the issue list filters today."}', interval '11 minutes'),
  ('action', 'Listing work items', '{"kind":"action","toolName":"list_work_items","detail":"Demo project"}', interval '10 minutes'),
  ('response', 'The label filter needs a chip row above the list.', '{"kind":"response","text":"The label filter needs a chip row above the list."}', interval '2 minutes')
) as e(kind, body, payload, ago);

-- What the agents said on those issues, for the agent feed.
insert into public.comment (issue_id, body, author_external_id, author_login, author_user_id, source_created_at) values
  ('00000000-0000-4000-8001-000000000004', 'Starting on the label filter: reading the list and its filters.', '900001',
   'vexlor-agent', null, now() - interval '11 minutes'),
  ('00000000-0000-4000-8001-000000000005', 'Pull request #41 is ready for review.', '900001', 'vexlor-agent', null,
   now() - interval '3 hours');
