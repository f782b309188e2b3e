-- More demo data for the shell: a second project in the demo workspace and a second workspace.
insert into public.project (id, workspace_id, name, key, mode, created_at) values
  ('00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-0000000000b0', 'Website', 'WEB', 'kanban',
   now() + interval '1 second');
insert into public.project_membership (project_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-000000000001', 'owner');

insert into public.workspace (id, tenant_id, name, plan, created_at) values
  ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-0000000000a0', 'vexlor-labs', 'free',
   now() + interval '1 second');
insert into public.membership (workspace_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-000000000001', 'owner');
insert into public.project (id, workspace_id, name, key, color, mode, created_at) values
  ('00000000-0000-4000-8000-0000000000c2', '00000000-0000-4000-8000-0000000000b1', 'Labs', 'LABS', '#f59e42', 'kanban',
   now() + interval '2 seconds');
insert into public.project_membership (project_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000c2', '00000000-0000-4000-8000-000000000001', 'owner');
insert into public.display_setting (scope, scope_id, settings) values
  ('project', '00000000-0000-4000-8000-0000000000c0', '{"sprint": {"lengthWeeks": 2}}');
