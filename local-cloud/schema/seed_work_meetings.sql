-- Demo meeting usage: the labs workspace spent the rest of this month's credits on transcribing a
-- long meeting, so its meeting notes answer "credits_exhausted" until the next grant.
insert into public.credit_usage (workspace_id, user_id, feature, credits, created_at) values
  ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-000000000001', 'meeting_stt', 300, date_trunc('month', now()) + interval '2 hours'),
  ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-000000000001', 'meeting_minutes', 80, date_trunc('month', now()) + interval '2 hours');
