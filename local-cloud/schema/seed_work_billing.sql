-- Demo billing: the demo workspace pays for Pro, the labs workspace is on the free plan; this
-- month's grants and usage of both demo users and of a user who has since been deleted.
insert into public.subscription (workspace_id, plan, status, current_period_end) values
  ('00000000-0000-4000-8000-0000000000b0', 'pro', 'active', date_trunc('month', now()) + interval '1 month');
update public.workspace set trial_used = true where id = '00000000-0000-4000-8000-0000000000b0';
insert into public.credit_grant (workspace_id, period_start, period_end, included, carried_over) values
  ('00000000-0000-4000-8000-0000000000b0', date_trunc('month', now()), date_trunc('month', now()) + interval '1 month', 5000, 0),
  ('00000000-0000-4000-8000-0000000000b1', date_trunc('month', now()), date_trunc('month', now()) + interval '1 month', 500, 0);
insert into public.credit_usage (workspace_id, user_id, feature, credits, created_at) values
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000001', 'agent', 1200, date_trunc('month', now()) + interval '1 hour'),
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000001', 'meeting_minutes', 150, date_trunc('month', now()) + interval '2 hours'),
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000002', 'agent', 400, date_trunc('month', now()) + interval '3 hours'),
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000002', 'meeting_stt', 250, date_trunc('month', now()) + interval '4 hours'),
  ('00000000-0000-4000-8000-0000000000b0', null, 'agent', 90, date_trunc('month', now()) + interval '5 hours'),
  ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-000000000001', 'agent', 120, date_trunc('month', now()) + interval '1 hour');
