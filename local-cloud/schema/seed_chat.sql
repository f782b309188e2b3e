-- Demo chat: public #general and #random, private #leads (demo user only) and a direct message,
-- about thirty messages in #general with a thread, a pin, reactions and one unread mention of the demo user.
insert into public.channel (id, project_id, kind, name, topic, created_by, created_at) values
  ('00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-0000000000c0', 'public', 'general', 'Project-wide announcements and talk', '00000000-0000-4000-8000-000000000001', now() - interval '2 days'),
  ('00000000-0000-4000-8000-0000000000d1', '00000000-0000-4000-8000-0000000000c0', 'public', 'random', 'Anything else', '00000000-0000-4000-8000-000000000001', now() - interval '2 days' + interval '1 second'),
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8000-0000000000c0', 'private', 'leads', 'Leads only', '00000000-0000-4000-8000-000000000001', now() - interval '2 days' + interval '2 seconds'),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-0000000000c0', 'dm', null, null, '00000000-0000-4000-8000-000000000001', now() - interval '2 days' + interval '3 seconds');
insert into public.channel_membership (channel_id, user_id, notify_pref) values
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8000-000000000001', 'mentions'),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000001', 'all'),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000002', 'all');

insert into public.message (id, channel_id, author_id, body, thread_root_id, also_sent_to_channel, created_at, updated_at) values
  ('00000000-0000-4000-8000-0000000e0001', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Welcome to **#general**! This is where the whole project talks.', null, false, now() - interval '90 minutes', now() - interval '90 minutes'),
  ('00000000-0000-4000-8000-0000000e0002', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Morning all. Stand-up notes are in the docs folder.', null, false, now() - interval '87 minutes', now() - interval '87 minutes'),
  ('00000000-0000-4000-8000-0000000e0003', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Reminder: the release checklist lives in `docs/release.md`.', null, false, now() - interval '84 minutes', now() - interval '84 minutes'),
  ('00000000-0000-4000-8000-0000000e0004', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Has anyone looked at the flaky login test?', null, false, now() - interval '81 minutes', now() - interval '81 minutes'),
  ('00000000-0000-4000-8000-0000000e0005', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'I did, it''s a timing issue in the fixture. Fix incoming.', null, false, now() - interval '78 minutes', now() - interval '78 minutes'),
  ('00000000-0000-4000-8000-0000000e0006', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Thanks! :)', null, false, now() - interval '75 minutes', now() - interval '75 minutes'),
  ('00000000-0000-4000-8000-0000000e0007', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Sprint review is on Thursday at 15:00.', null, false, now() - interval '72 minutes', now() - interval '72 minutes'),
  ('00000000-0000-4000-8000-0000000e0008', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Can we move it to Friday? I''m travelling Thursday.', null, false, now() - interval '69 minutes', now() - interval '69 minutes'),
  ('00000000-0000-4000-8000-0000000e0009', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Friday works for me.', null, false, now() - interval '66 minutes', now() - interval '66 minutes'),
  ('00000000-0000-4000-8000-0000000e0010', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Thread: what should we name the new sync service?', null, false, now() - interval '63 minutes', now() - interval '63 minutes'),
  ('00000000-0000-4000-8000-0000000e0011', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'How about *relay*?', '00000000-0000-4000-8000-0000000e0010', false, now() - interval '60 minutes', now() - interval '60 minutes'),
  ('00000000-0000-4000-8000-0000000e0012', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Or ~~syncd~~ **courier**.', '00000000-0000-4000-8000-0000000e0010', false, now() - interval '57 minutes', now() - interval '57 minutes'),
  ('00000000-0000-4000-8000-0000000e0013', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Let''s go with courier, I''ll update the tickets.', '00000000-0000-4000-8000-0000000e0010', true, now() - interval '54 minutes', now() - interval '54 minutes'),
  ('00000000-0000-4000-8000-0000000e0014', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'The staging deploy is green again.', null, false, now() - interval '51 minutes', now() - interval '51 minutes'),
  ('00000000-0000-4000-8000-0000000e0015', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Great, I''ll start the QA pass after lunch.', null, false, now() - interval '48 minutes', now() - interval '48 minutes'),
  ('00000000-0000-4000-8000-0000000e0016', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Found a small layout glitch in the settings page:
- the save button wraps
- the toggle label is cut', null, false, now() - interval '45 minutes', now() - interval '45 minutes'),
  ('00000000-0000-4000-8000-0000000e0017', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Screenshots?', null, false, now() - interval '42 minutes', now() - interval '42 minutes'),
  ('00000000-0000-4000-8000-0000000e0018', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'I''ll attach them to the issue.', null, false, now() - interval '39 minutes', now() - interval '39 minutes'),
  ('00000000-0000-4000-8000-0000000e0019', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Quick poll: tabs or spaces for the new config files?', null, false, now() - interval '36 minutes', now() - interval '36 minutes'),
  ('00000000-0000-4000-8000-0000000e0020', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Spaces, two of them.', null, false, now() - interval '33 minutes', now() - interval '33 minutes'),
  ('00000000-0000-4000-8000-0000000e0021', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Agreed.', null, false, now() - interval '30 minutes', now() - interval '30 minutes'),
  ('00000000-0000-4000-8000-0000000e0022', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'The docs site now has a dark theme.', null, false, now() - interval '27 minutes', now() - interval '27 minutes'),
  ('00000000-0000-4000-8000-0000000e0023', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Looks lovely 🎉', null, false, now() - interval '24 minutes', now() - interval '24 minutes'),
  ('00000000-0000-4000-8000-0000000e0024', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Who owns the on-call rotation this week?', null, false, now() - interval '21 minutes', now() - interval '21 minutes'),
  ('00000000-0000-4000-8000-0000000e0025', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'That''s me until Sunday.', null, false, now() - interval '18 minutes', now() - interval '18 minutes'),
  ('00000000-0000-4000-8000-0000000e0026', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', 'Heads-up: the CI cache was cleared, first builds will be slow.', null, false, now() - interval '15 minutes', now() - interval '15 minutes'),
  ('00000000-0000-4000-8000-0000000e0027', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Noted, thanks.', null, false, now() - interval '12 minutes', now() - interval '12 minutes'),
  ('00000000-0000-4000-8000-0000000e0028', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', '| env | status |
|---|---|
| staging | ok |
| prod | ok |', null, false, now() - interval '9 minutes', now() - interval '9 minutes'),
  ('00000000-0000-4000-8000-0000000e0029', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', 'Lunch order closes at noon.', null, false, now() - interval '6 minutes', now() - interval '6 minutes'),
  ('00000000-0000-4000-8000-0000000e0030', '00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', '@demo could you review the courier PR before the end of the day?', null, false, now() - interval '3 minutes', now() - interval '3 minutes');

insert into public.message (channel_id, author_id, body, created_at, updated_at) values
  ('00000000-0000-4000-8000-0000000000d1', '00000000-0000-4000-8000-000000000002', 'Anyone up for a coffee break?', now() - interval '50 minutes', now() - interval '50 minutes'),
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8000-000000000001', 'Hiring plan draft is ready for comments.', now() - interval '40 minutes', now() - interval '40 minutes'),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000002', 'Hey, got a minute later today?', now() - interval '35 minutes', now() - interval '35 minutes'),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000001', 'Sure, after 4?', now() - interval '34 minutes', now() - interval '34 minutes');

insert into public.message_reaction (message_id, user_id, emoji) values
  ('00000000-0000-4000-8000-0000000e0005', '00000000-0000-4000-8000-000000000001', '👍'), ('00000000-0000-4000-8000-0000000e0005', '00000000-0000-4000-8000-000000000002', '👍'), ('00000000-0000-4000-8000-0000000e0005', '00000000-0000-4000-8000-000000000002', '🎉'),
  ('00000000-0000-4000-8000-0000000e0013', '00000000-0000-4000-8000-000000000001', '✅');
insert into public.message_pin (message_id, pinned_by) values ('00000000-0000-4000-8000-0000000e0003', '00000000-0000-4000-8000-000000000001');

-- The demo user has read everything but the last message of #general, and the whole rest.
insert into public.channel_read_state (channel_id, user_id, last_read_at) values
  ('00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000001', (select created_at from public.message where id = '00000000-0000-4000-8000-0000000e0029')),
  ('00000000-0000-4000-8000-0000000000d1', '00000000-0000-4000-8000-000000000001', now()),
  ('00000000-0000-4000-8000-0000000000d2', '00000000-0000-4000-8000-000000000001', now()),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000001', now()),
  ('00000000-0000-4000-8000-0000000000d0', '00000000-0000-4000-8000-000000000002', now()),
  ('00000000-0000-4000-8000-0000000000d1', '00000000-0000-4000-8000-000000000002', now()),
  ('00000000-0000-4000-8000-0000000000d3', '00000000-0000-4000-8000-000000000002', now());
-- Only the mention stays unread in the inbox.
update public.notification set read_at = now() where subject_id <> '00000000-0000-4000-8000-0000000e0030';
