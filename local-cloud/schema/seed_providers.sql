-- Demo data of the provider stand-in. The teammate's workspace `vexlor-guests` is bound to the GitHub
-- installation of that organisation, which the demo user can see but has not joined.
insert into public.workspace (id, tenant_id, name, plan, org_external_id, created_at) values
  ('00000000-0000-4000-8000-0000000000b2', '00000000-0000-4000-8000-0000000000a0', 'vexlor-guests', 'free',
   'O_kgDOBexlor02', now() + interval '3 seconds');
insert into public.membership (workspace_id, user_id, role) values
  ('00000000-0000-4000-8000-0000000000b2', '00000000-0000-4000-8000-000000000002', 'owner');
update public.workspace set org_external_id = 'O_kgDOBexlor01' where id = '00000000-0000-4000-8000-0000000000b0';

-- GitHub App installations: the demo organisation (bound to the demo workspace), the teammate's
-- organisation (join), the demo user's personal account (set up) and a suspended organisation.
insert into public.github_installation
  (id, installation_id, account_login, account_type, account_node_id, account_avatar_url, suspended, missing_permissions, workspace_id) values
  ('00000000-0000-4000-8000-0000000001a1', 71001, 'vexlor-demo', 'organization', 'O_kgDOBexlor01', null, false, '{}',
   '00000000-0000-4000-8000-0000000000b0'),
  ('00000000-0000-4000-8000-0000000001a2', 71002, 'vexlor-guests', 'organization', 'O_kgDOBexlor02', null, false, '{}',
   '00000000-0000-4000-8000-0000000000b2'),
  ('00000000-0000-4000-8000-0000000001a3', 71003, 'demo', 'user', 'U_kgDOBdemo01', null, false, '{}', null),
  ('00000000-0000-4000-8000-0000000001a4', 71004, 'frozen-org', 'organization', 'O_kgDOBfrozen', null, true, '{}', null);
insert into provider_standin.github_access (user_id, installation) values
  ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000001a1'),
  ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000001a2'),
  ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000001a3'),
  ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000001a4'),
  ('00000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000001a1'),
  ('00000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000001a2');

-- The demo user's GitLab account: the group `demo-group` with three repositories (one without an
-- issue tracker, one already connected to a workspace) and the personal namespace `demo`.
insert into provider_standin.account (provider, user_id, external_user_id, login) values
  ('gitlab', '00000000-0000-4000-8000-000000000001', 'gl-user-1', 'demo'),
  ('bitbucket', '00000000-0000-4000-8000-000000000001', 'bb-user-1', 'demo');
insert into provider_standin.org (provider, external_id, name, kind) values
  ('gitlab', 'gl-group-10', 'demo-group', 'group'),
  ('gitlab', 'gl-user-1', 'demo', 'user'),
  ('bitbucket', 'bb-ws-20', 'demo-team', 'group');
insert into provider_standin.org_access (provider, org_external_id, external_user_id) values
  ('gitlab', 'gl-group-10', 'gl-user-1'),
  ('gitlab', 'gl-user-1', 'gl-user-1'),
  ('bitbucket', 'bb-ws-20', 'bb-user-1');
insert into provider_standin.repo (provider, external_id, org_external_id, name, default_branch, has_issues) values
  ('gitlab', 'gl-repo-101', 'gl-group-10', 'web', 'main', true),
  ('gitlab', 'gl-repo-102', 'gl-group-10', 'api', 'main', false),
  ('gitlab', 'gl-repo-103', 'gl-group-10', 'handbook', 'main', true),
  ('bitbucket', 'bb-repo-201', 'bb-ws-20', 'site', 'main', true);
-- `handbook` is connected already (to the teammate's workspace); it has no copy on the git host.
insert into public.repository (workspace_id, name, owner, default_branch, provider, external_id) values
  ('00000000-0000-4000-8000-0000000000b2', 'handbook', null, 'main', 'gitlab', 'gl-repo-103');
