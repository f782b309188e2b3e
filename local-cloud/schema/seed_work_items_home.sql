-- More of what agents said on the demo project's issues, so My Work's feed has more than it shows:
-- bots of several kinds, each tag (running, review, done), English and Japanese.
insert into public.comment (issue_id, body, author_external_id, author_login, author_user_id, source_created_at) values
  ('00000000-0000-4000-8001-000000000002', 'Review requested: drag and drop between columns is ready.', '900001', 'vexlor-agent', null,
   now() - interval '25 minutes'),
  ('00000000-0000-4000-8001-000000000007', 'Running the picker tests against the new point scale.', '900002', 'claude[bot]', null,
   now() - interval '40 minutes'),
  ('00000000-0000-4000-8001-000000000008', 'Label mirroring finished: 4 labels imported.', '900001', 'vexlor-agent', null,
   now() - interval '90 minutes'),
  ('00000000-0000-4000-8001-00000000000b', 'オフライン時の状態変更の処理を開始しました。', '900001', 'vexlor-agent', null,
   now() - interval '2 hours'),
  ('00000000-0000-4000-8001-00000000000d', 'Updated the column order rule and its tests.', '900002', 'claude[bot]', null,
   now() - interval '5 hours'),
  ('00000000-0000-4000-8001-000000000010', 'Bumped the filter parser to its latest patch.', '49699333', 'dependabot[bot]', null,
   now() - interval '7 hours'),
  ('00000000-0000-4000-8001-000000000003', 'クイック追加の変更をレビューしてください。', '900001', 'vexlor-agent', null,
   now() - interval '26 hours');
