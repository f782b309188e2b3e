-- More development on the git host for the demo issues, after the first pull requests, links and
-- branch: pull requests in every state with CI, reviews, preview links and changed files with
-- patches; branches; commits (closing ones on the default branch); deployments of those commits;
-- releases before and after the closing commits; more sub-issues and dependencies.

-- Issue ids are '00000000-0000-4000-8001-' followed by the issue number in hex.
create temporary table demo_dev_issue on commit drop as
  select n, ('00000000-0000-4000-8001-' || lpad(to_hex(n), 12, '0'))::uuid as id from generate_series(1, 24) n;

update public.pull_request set
  body = 'Columns now come from the project''s statuses.' || chr(10) || chr(10) || 'Closes #1',
  preview_links = '["https://pr-31.preview.vexlor.local"]'
where id = '00000000-0000-4000-8003-000000000031';
update public.pull_request set
  body = 'Adds the label chips above the list.' || chr(10) || chr(10) || '- [x] chips' || chr(10) || '- [ ] saved filters',
  preview_links = '["https://pr-32.preview.vexlor.local/issues"]'
where id = '00000000-0000-4000-8003-000000000032';
update public.pull_request set body = 'First cut of the burndown; the axis labels still overlap.'
where id = '00000000-0000-4000-8003-000000000033';

insert into public.pull_request (id, repository_id, number, title, state, body, head_ref, changed_files, additions, deletions,
  author_login, merged_at, review_decision, ci_status, preview_links, source_created_at, source_updated_at)
select v.id::uuid, r.id, v.number, v.title, v.state, v.body, v.head_ref, v.files, v.additions, v.deletions, v.author, v.merged_at,
  v.review, v.ci, v.previews::jsonb, now() - make_interval(hours => v.age + 24), now() - make_interval(hours => v.age)
from public.repository r,
  (values
    ('00000000-0000-4000-8003-000000000034', 34, 'Quick add input on every column', 'draft', 'Work in progress.',
     '3-quick-add-on-every-column', 2, 25, 3, 'demo', null::timestamptz, 'none', 'pending', '[]', 2),
    ('00000000-0000-4000-8003-000000000035', 35, 'Global shortcut for new issue (abandoned)', 'closed', 'Replaced by a per-page shortcut.',
     '5-keyboard-shortcut', 1, 8, 0, 'teammate', null::timestamptz, 'changes_requested', 'failure', '[]', 30),
    ('00000000-0000-4000-8003-000000000036', 36, 'Comment reactions', 'open', 'Reactions under each comment.',
     '9-comment-reactions', 3, 64, 5, 'teammate', null::timestamptz, 'review_requested', 'pending',
     '["https://pr-36.preview.vexlor.local", "preview pending", "javascript:alert(1)"]', 1),
    ('00000000-0000-4000-8003-000000000037', 37, 'Share link dialog', 'open', 'A dialog to copy and revoke share links.',
     '10-share-link-to-an-issue', 12, 140, 22, 'demo', null::timestamptz, 'review_requested', 'success', '[]', 3),
    ('00000000-0000-4000-8003-000000000038', 38, 'Search issues by number', 'merged', 'Typing "#12" jumps to the issue.' || chr(10) || chr(10) || 'Closes #12',
     '12-search-issues-by-number', 2, 30, 4, 'demo', now() - interval '6 hours', 'approved', 'success', '[]', 6),
    ('00000000-0000-4000-8003-000000000039', 39, 'Burndown follow-up: axis labels', 'merged', 'Closes #18',
     '18-sprint-burndown-chart-follow-up', 1, 6, 6, 'teammate', now() - interval '8 hours', 'approved', 'success', '[]', 8)
  ) as v(id, number, title, state, body, head_ref, files, additions, deletions, author, merged_at, review, ci, previews, age)
where r.name = 'demo-app';

insert into public.pull_request (id, repository_id, number, title, state, body, head_ref, changed_files, additions, deletions,
  author_login, review_decision, ci_status, source_created_at, source_updated_at)
select '00000000-0000-4000-8003-000000000040', r.id, 7, 'Document the label filter', 'open', 'Docs for the label chips.',
  '4-filter-issues-by-label', 1, 18, 0, 'demo', 'none', 'none', now() - interval '2 days', now() - interval '5 hours'
from public.repository r where r.name = 'demo-docs';

insert into public.issue_pull_request (issue_id, pull_request_id, is_primary, created_at)
select i.id, v.pr::uuid, v.is_primary, now() - make_interval(mins => v.n * 10)
from (values (3, '00000000-0000-4000-8003-000000000034', true),
             (5, '00000000-0000-4000-8003-000000000035', false),
             (9, '00000000-0000-4000-8003-000000000036', true),
             (12, '00000000-0000-4000-8003-000000000038', true),
             (18, '00000000-0000-4000-8003-000000000039', true),
             (4, '00000000-0000-4000-8003-000000000040', false)) as v(n, pr, is_primary)
join demo_dev_issue i on i.n = v.n;

-- Changed files: the patches follow the git host's unified form; an image has no patch.
insert into public.pull_request_file (pull_request_id, position, filename, status, additions, deletions, patch)
select v.pr::uuid, v.position, v.filename, v.status, v.additions, v.deletions, v.patch
from (values
  ('00000000-0000-4000-8003-000000000031', 0, 'web/board/columns.ts', 'modified', 30, 10,
   '@@ -1,6 +1,8 @@' || chr(10) || ' import { statuses } from ''./statuses'';' || chr(10) || '-const COLUMNS = [''todo'', ''doing'', ''done''];' || chr(10) ||
   '+export function columnsOf(project) {' || chr(10) || '+  return statuses(project).map((status) => status.key);' || chr(10) || '+}' || chr(10) || ' export default COLUMNS;'),
  ('00000000-0000-4000-8003-000000000031', 1, 'web/board/columns.test.ts', 'added', 10, 0,
   '@@ -0,0 +1,3 @@' || chr(10) || '+it(''follows the statuses'', () => {' || chr(10) || '+  expect(columnsOf(demo)).toHaveLength(6);' || chr(10) || '+});'),
  ('00000000-0000-4000-8003-000000000031', 2, 'docs/board.png', 'modified', 0, 2, null),
  ('00000000-0000-4000-8003-000000000032', 0, 'web/list/label-filter.tsx', 'added', 28, 0,
   '@@ -0,0 +1,2 @@' || chr(10) || '+export function LabelFilter() {' || chr(10) || '+  return null; }'),
  ('00000000-0000-4000-8003-000000000032', 1, 'web/list/list.tsx', 'modified', 8, 10,
   '@@ -10,3 +10,3 @@ export function List() {' || chr(10) || '   const rows = useRows();' || chr(10) || '-  return <Rows rows={rows} />;' || chr(10) || '+  return <Rows rows={filter(rows)} />;'),
  ('00000000-0000-4000-8003-000000000032', 2, 'web/list/old-filter.tsx', 'removed', 0, 2,
   '@@ -1,2 +0,0 @@' || chr(10) || '-export const OldFilter = () => null;' || chr(10) || '-export default OldFilter;'),
  ('00000000-0000-4000-8003-000000000033', 0, 'web/sprints/burndown.tsx', 'added', 40, 12,
   '@@ -0,0 +1,2 @@' || chr(10) || '+export function Burndown() {' || chr(10) || '+  return <svg />; }'),
  ('00000000-0000-4000-8003-000000000034', 0, 'web/board/quick-add.tsx', 'added', 20, 0,
   '@@ -0,0 +1,1 @@' || chr(10) || '+export const QuickAdd = () => <input />;'),
  ('00000000-0000-4000-8003-000000000034', 1, 'web/board/column.tsx', 'modified', 5, 3,
   '@@ -4,2 +4,2 @@' || chr(10) || '-  <Header />' || chr(10) || '+  <Header><QuickAdd /></Header>'),
  ('00000000-0000-4000-8003-000000000035', 0, 'web/shortcuts/global.ts', 'added', 8, 0,
   '@@ -0,0 +1,1 @@' || chr(10) || '+window.addEventListener(''keydown'', openNewIssue);'),
  ('00000000-0000-4000-8003-000000000036', 0, 'web/issues/reactions.tsx', 'added', 50, 0,
   '@@ -0,0 +1,2 @@' || chr(10) || '+export function ReactionBar() {' || chr(10) || '+  return <div role="group" />; }'),
  ('00000000-0000-4000-8003-000000000036', 1, 'web/issues/comment.tsx', 'modified', 10, 5,
   '@@ -20,3 +20,3 @@ function Comment() {' || chr(10) || '   const body = render(text);' || chr(10) || '-  return body;' || chr(10) || '+  return <>{body}<ReactionBar /></>;'),
  ('00000000-0000-4000-8003-000000000036', 2, 'web/issues/reaction-list.tsx', 'renamed', 4, 0,
   '@@ -1,1 +1,1 @@' || chr(10) || '-export const Reactions = 1;' || chr(10) || '+export const ReactionList = 1;'),
  ('00000000-0000-4000-8003-000000000038', 0, 'web/search/by-number.ts', 'added', 26, 0,
   '@@ -0,0 +1,1 @@' || chr(10) || '+export const byNumber = (text) => /^#(\d+)$/.exec(text);'),
  ('00000000-0000-4000-8003-000000000038', 1, 'web/search/search.ts', 'modified', 4, 4,
   '@@ -2,1 +2,1 @@' || chr(10) || '-  return fuzzy(text);' || chr(10) || '+  return byNumber(text) ?? fuzzy(text);'),
  ('00000000-0000-4000-8003-000000000039', 0, 'web/sprints/burndown.tsx', 'modified', 6, 6,
   '@@ -8,1 +8,1 @@' || chr(10) || '-  <Axis labels />' || chr(10) || '+  <Axis labels rotate={45} />'),
  ('00000000-0000-4000-8003-000000000040', 0, 'docs/label-filter.md', 'added', 18, 0,
   '@@ -0,0 +1,2 @@' || chr(10) || '+# Label filter' || chr(10) || '+Pick labels above the list.')
) as v(pr, position, filename, status, additions, deletions, patch);

-- Twelve files, so the changes view shows its "and more" line.
insert into public.pull_request_file (pull_request_id, position, filename, status, additions, deletions, patch)
select '00000000-0000-4000-8003-000000000037', n, 'web/share/part-' || n || '.tsx', case when n = 1 then 'added' else 'modified' end,
  10 + n, n % 3, '@@ -1,1 +1,1 @@' || chr(10) || '-old ' || n || chr(10) || '+new ' || n
from generate_series(1, 12) n;

insert into public.issue_branch (issue_id, repository_id, name, created_at)
select i.id, r.id, v.name, now() - make_interval(hours => v.age)
from (values (1, '1-board-columns', 60), (9, '9-comment-reactions', 50), (12, '12-search-issues-by-number', 30),
             (18, '18-sprint-burndown-chart-follow-up', 20)) as v(n, name, age)
join demo_dev_issue i on i.n = v.n
cross join public.repository r where r.name = 'demo-app';

-- Commits: issue 1 gets three by one author and a closing one by another on the default branch;
-- issue 12 a closing one; issue 4 two on its branch.
insert into public.issue_commit (issue_id, sha, message_headline, author_login, is_closing, on_default_branch, committed_at)
select i.id, md5('demo-commit-' || v.key), v.headline, v.author, v.closing, v.on_default, now() - make_interval(mins => v.age)
from (values (1, 'c1', 'Read columns from the statuses', 'demo', false, false, 2900),
             (1, 'c2', 'Keep the column order', 'demo', false, false, 2800),
             (1, 'c3', 'Test the columns', 'demo', false, false, 2700),
             (1, 'c4', 'Board columns from statuses (#31)', 'teammate', true, true, 1440),
             (4, 'c5', 'Label chips', 'demo', false, false, 600),
             (4, 'c6', 'Filter the rows by label', 'demo', false, false, 500),
             (12, 'c7', 'Search issues by number (#38)', 'demo', true, true, 360),
             (18, 'c8', 'Rotate the axis labels (#39)', 'teammate', true, true, 480)) as v(n, key, headline, author, closing, on_default, age)
join demo_dev_issue i on i.n = v.n;

-- Deployments of those commits: production twice for issue 1 (the newer one counts), staging, a
-- failed preview and a pending one.
insert into public.deployment (repository_id, environment, state, sha, ref, environment_url, source_updated_at)
select r.id, v.environment, v.state, md5('demo-commit-' || v.key), v.ref, v.url, now() - make_interval(mins => v.age)
from (values ('production', 'inactive', 'c3', 'main', 'https://app.vexlor.local', 2600),
             ('production', 'success', 'c4', 'main', 'https://app.vexlor.local', 1400),
             ('staging', 'success', 'c4', 'main', 'https://staging.vexlor.local', 1420),
             ('preview', 'failure', 'c6', '4-filter-issues-by-label', 'https://pr-32.preview.vexlor.local', 480),
             ('production', 'pending', 'c7', 'main', null, 5)) as v(environment, state, key, ref, url, age)
cross join public.repository r where r.name = 'demo-app';

-- v0.2.0 is older than issue 1's closing commit, v0.3.0 is its release; v0.4.0 ships issue 12; the
-- draft has no publish time.
insert into public.release (repository_id, tag_name, name, state, url, published_at)
select r.id, v.tag, v.tag, v.state, 'https://github.com/vexlor-demo/demo-app/releases/tag/' || v.tag,
  case when v.age is null then null else now() - make_interval(mins => v.age) end
from (values ('v0.2.0', 'published', 4000), ('v0.3.0', 'published', 1200), ('v0.4.0', 'published', 120),
             ('v0.5.0', 'draft', null::int)) as v(tag, state, age)
cross join public.repository r where r.name = 'demo-app';

-- Issue 12 (done) holds issue 18 (done) as a sub-issue; issue 7 gets a second one; issue 9 blocks
-- issue 10 and issue 4 depends on issue 3.
insert into public.issue_relation (parent_id, child_id, type)
select p.id, c.id, v.type
from (values (12, 18, 'sub_issue'), (7, 8, 'sub_issue'), (9, 10, 'blocks'), (4, 3, 'depends_on')) as v(parent, child, type)
join demo_dev_issue p on p.n = v.parent
join demo_dev_issue c on c.n = v.child;
