-- Demo links between the project's things, releases in every state, deployments to "staging" and
-- "Prod" before and after publication, and security alerts of every kind, severity and state (one
-- of a kind the app does not know). Issue 2's description mentions issue 3, so the back end's
-- mention rule links them.

-- Issue ids are '00000000-0000-4000-8001-' followed by the issue number in hex.
update public.issue
   set body = 'Demo issue number 2.' || chr(10) || chr(10) || 'Cards should land in the columns that #3 adds quick add to.'
 where id = '00000000-0000-4000-8001-000000000002';

-- Releases of their own (the development seed adds v0.2.0 to v0.5.0): an old published one whose
-- name differs from its tag, a release candidate and a published release of the docs repository.
insert into public.release (id, repository_id, tag_name, name, state, url, published_at)
select v.id::uuid, r.id, v.tag, v.name, v.state, 'https://github.com/vexlor-demo/' || r.name || '/releases/tag/' || v.tag,
  now() - make_interval(mins => v.age)
from (values ('00000000-0000-4000-8004-000000000001', 'demo-app', 'v0.1.0', 'First preview', 'published', 14400),
             ('00000000-0000-4000-8004-000000000002', 'demo-app', 'v0.4.1-rc.1', 'v0.4.1-rc.1', 'prerelease', 60),
             ('00000000-0000-4000-8004-000000000003', 'demo-docs', 'handbook-2026.1', 'Handbook 2026.1', 'published', 4320))
  as v(id, repo, tag, name, state, age)
join public.repository r on r.name = v.repo and r.project_id = '00000000-0000-4000-8000-0000000000c0';

-- Deployments of release builds: "Prod" before v0.4.0's publication (it does not count for it) and
-- after v0.3.0's; staging after both; a failed "Prod" run.
insert into public.deployment (repository_id, environment, state, sha, ref, environment_url, source_updated_at)
select r.id, v.environment, v.state, md5('demo-release-build-' || v.key), v.ref, v.url, now() - make_interval(mins => v.age)
from (values ('Prod', 'success', 'b1', 'v0.3.0', 'https://app.vexlor.local', 200),
             ('staging', 'success', 'b2', 'v0.4.1-rc.1', 'https://staging.vexlor.local', 30),
             ('Prod', 'failure', 'b3', 'v0.4.0', null, 20),
             ('Prod', 'success', 'b4', 'v0.1.0', 'https://app.vexlor.local', 14500)) as v(environment, state, key, ref, url, age)
cross join public.repository r where r.name = 'demo-app' and r.project_id = '00000000-0000-4000-8000-0000000000c0';

insert into public.security_alert (repository_id, kind, number, state, severity, title, url, source_updated_at)
select r.id, v.kind, v.number, v.state, v.severity, v.title,
  'https://github.com/vexlor-demo/' || r.name || '/security/' || v.path || '/' || v.number,
  case when v.age is null then null else now() - make_interval(mins => v.age) end
from (values ('demo-app', 'dependabot', 11, 'open', 'critical', 'Prototype pollution in minimist', 'dependabot', 90),
             ('demo-app', 'code_scanning', 4, 'open', 'high', 'Reflected cross-site scripting in the search page', 'code-scanning', 300),
             ('demo-app', 'secret_scanning', 2, 'open', 'medium', 'Slack incoming webhook URL', 'secret-scanning', 2000),
             ('demo-app', 'dependabot', 9, 'open', 'low', 'Regular expression denial of service in semver', 'dependabot', 45),
             ('demo-app', 'container_scanning', 1, 'open', 'unknown', 'Outdated base image', 'dependabot', null::int),
             ('demo-app', 'dependabot', 7, 'fixed', 'critical', 'Remote code execution in the YAML parser', 'dependabot', 20),
             ('demo-app', 'code_scanning', 3, 'dismissed', 'medium', 'Unused variable in the build script', 'code-scanning', 4000),
             ('demo-docs', 'secret_scanning', 1, 'fixed', 'high', 'GitHub personal access token', 'secret-scanning', 6000))
  as v(repo, kind, number, state, severity, title, path, age)
join public.repository r on r.name = v.repo and r.project_id = '00000000-0000-4000-8000-0000000000c0';

-- Links of every kind around issue 1 and two documents. Pull request 31 comes with the views seed;
-- links point at it by id.
with app as (select id::text as id from public.repository where name = 'demo-app' and project_id = '00000000-0000-4000-8000-0000000000c0'),
     docs as (select id::text as id from public.repository where name = 'demo-docs' and project_id = '00000000-0000-4000-8000-0000000000c0'),
     sprint as (select id::text as id from public.sprint where project_id = '00000000-0000-4000-8000-0000000000c0' and name = 'Sprint 1'),
     issue1 as (select '00000000-0000-4000-8001-000000000001'::text as id)
insert into public.entity_link (project_id, source_kind, source_ref, target_kind, target_ref, origin, created_at)
select '00000000-0000-4000-8000-0000000000c0', v.source_kind, v.source_ref, v.target_kind, v.target_ref, v.origin,
  now() - make_interval(mins => v.age)
from app, docs, sprint, issue1, lateral (values
  ('document', docs.id || ':docs/engineering/architecture.md', 'issue', issue1.id, 'document', 60),
  ('issue', issue1.id, 'pull_request', '00000000-0000-4000-8003-000000000031', 'closing', 59),
  ('issue', issue1.id, 'branch', app.id || ':1-board-columns', 'branch', 58),
  ('issue', issue1.id, 'commit', app.id || ':' || md5('demo-commit-c4'), 'commit', 57),
  ('issue', issue1.id, 'code', app.id || ':src/board/columns.ts#L10-L20', 'agent', 56),
  ('issue', issue1.id, 'milestone', '00000000-0000-4000-8000-0000000000e1', 'milestone', 55),
  ('sprint', sprint.id, 'issue', issue1.id, 'sprint', 54),
  ('release', '00000000-0000-4000-8004-000000000001', 'issue', issue1.id, 'release', 53),
  ('document', docs.id || ':docs/product/roadmap.md', 'milestone', '00000000-0000-4000-8000-0000000000e1', 'document', 52),
  ('document', docs.id || ':docs/product/roadmap.md', 'release', '00000000-0000-4000-8004-000000000001', 'document', 51),
  ('document', docs.id || ':docs/product/roadmap.md', 'issue', '00000000-0000-4000-8001-000000000006', 'document', 50),
  ('document', docs.id || ':docs/engineering/architecture.md', 'code', app.id || ':src/board/columns.ts', 'document', 49),
  ('document', docs.id || ':docs/engineering/architecture.md', 'document', docs.id || ':docs/engineering/decision-log.md', 'document', 48)
) as v(source_kind, source_ref, target_kind, target_ref, origin, age);
