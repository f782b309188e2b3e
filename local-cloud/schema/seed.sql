-- Demo data for `make run`: two users (password "vexlor-demo"), one workspace, one project, two repositories.
insert into auth.users (id, email, encrypted_password, raw_user_meta_data) values
  ('00000000-0000-4000-8000-000000000001', 'demo@vexlor.local',
   'scrypt$eUgk7l3TVLoelBjF95lUDg==$wavRr/T0c5RmCKvw5liv6OIapqX5e6/RuRnBey8nok0=',
   '{"display_name": "Demo User", "account_name": "demo"}'),
  ('00000000-0000-4000-8000-000000000002', 'teammate@vexlor.local',
   'scrypt$eUgk7l3TVLoelBjF95lUDg==$wavRr/T0c5RmCKvw5liv6OIapqX5e6/RuRnBey8nok0=',
   '{"display_name": "Team Mate", "account_name": "teammate"}');

insert into public.tenant (id, name) values ('00000000-0000-4000-8000-0000000000a0', 'Demo tenant');
insert into public.workspace (id, tenant_id, name, plan) values
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-0000000000a0', 'vexlor-demo', 'pro');
insert into public.membership (workspace_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000001', 'owner'),
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-000000000002', 'member');
insert into public.project (id, workspace_id, name, key, mode) values
  ('00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8000-0000000000b0', 'Demo project', 'DEMO', 'scrum');
insert into public.project_membership (project_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8000-000000000001', 'owner'),
  ('00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8000-000000000002', 'developer');
insert into public.repository (workspace_id, project_id, name, owner, is_docs) values
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-0000000000c0', 'demo-app', 'vexlor-demo', false),
  ('00000000-0000-4000-8000-0000000000b0', '00000000-0000-4000-8000-0000000000c0', 'demo-docs', 'vexlor-demo', true);
insert into public.sprint (project_id, name, state) values
  ('00000000-0000-4000-8000-0000000000c0', 'Sprint 1', 'active');
