-- Demo calls: yesterday's stand-up in #general ended with AI minutes on, so the channel's meeting
-- records show its minutes and transcript.

insert into public.call (id, channel_id, started_by, stt_enabled, started_at, ended_at) values
  ('00000000-0000-4000-8000-0000000ca111', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', true,
   date_trunc('hour', now()) - interval '1 day', date_trunc('hour', now()) - interval '1 day' + interval '14 minutes 32 seconds');
insert into public.call_note (call_id, kind, markdown, created_at) values
  ('00000000-0000-4000-8000-0000000ca111', 'minutes', E'# #general meeting - minutes\n\n_These minutes were written by the local cloud without an AI model: they gather the meeting''s facts and an excerpt of the speech-recogniser transcript._\n\n- Channel: #general\n- Duration: 14:32\n- Participants: Demo User, Team Mate\n\n## Transcript excerpt\n\n> good morning everyone the release checklist is ready we will ship on friday …\n',
   date_trunc('hour', now()) - interval '1 day' + interval '15 minutes'),
  ('00000000-0000-4000-8000-0000000ca111', 'transcript', E'# #general meeting - transcript\n\n- Duration: 14:32\n\ngood morning everyone\n\nthe release checklist is ready\n\nwe will ship on friday\n',
   date_trunc('hour', now()) - interval '1 day' + interval '15 minutes');
