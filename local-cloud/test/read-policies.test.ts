// The read policies against the membership tests (`private.can_see_project` and friends, which the
// functions and the realtime topics use): for callers of every kind (members, a guest of one project,
// a member of another tenant, a workspace member outside the project, a user with no team), each
// table lets through exactly the rows its membership test allows.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { PGlite } from '@electric-sql/pglite';
import { asCaller, callerFromClaims, SERVICE } from '../src/db.js';
import { DEMO, freshDb } from './support.js';

const GUEST = '00000000-0000-4000-8000-0000000000e1';
const OTHER_TENANT = '00000000-0000-4000-8000-0000000000e2';
const WORKSPACE_ONLY = '00000000-0000-4000-8000-0000000000e3';
const NO_TEAM = '00000000-0000-4000-8000-0000000000e4';
const OTHER_WORKSPACE = '00000000-0000-4000-8000-0000000000f0';
const OTHER_PROJECT = '00000000-0000-4000-8000-0000000000f1';
const SECOND_PROJECT = '00000000-0000-4000-8000-0000000000c1';

// Each table with the membership test its rows were read through.
const TESTS: [table: string, test: string][] = [
  ['users', 'private.shares_team_with(id)'],
  ['workspace', 'private.can_see_workspace(id)'],
  ['membership', 'user_id = auth.uid() or private.is_workspace_member(workspace_id)'],
  ['project', 'private.can_see_project(id)'],
  ['project_membership', 'private.can_see_project(project_id)'],
  ['repository', 'private.is_workspace_member(workspace_id) or (project_id is not null and private.is_project_member(project_id))'],
  ['issue', 'private.can_see_project(project_id)'],
  ['status_option', 'private.can_see_project(project_id)'],
  ['sprint', 'private.can_see_project(project_id)'],
  ['epic', 'private.can_see_project(project_id)'],
  ['entity_link', 'private.can_see_project(project_id)'],
  ['sync_log', 'private.can_see_project(project_id)'],
  ['doc_comment', 'private.can_see_project(project_id)'],
  ['meeting_note', 'private.can_see_project(project_id)'],
  ['agent_schedule', 'private.can_see_project(project_id)'],
  ['agent_session', 'private.can_see_project(project_id)'],
  ['comment', 'private.can_see_issue(issue_id)'],
  ['comment_reaction', 'private.can_see_comment(comment_id)'],
  ['issue_relation', 'private.can_see_issue(parent_id) and private.can_see_issue(child_id)'],
  ['issue_branch', 'private.can_see_issue(issue_id)'],
  ['issue_commit', 'private.can_see_issue(issue_id)'],
  ['issue_pull_request', 'private.can_see_issue(issue_id)'],
  ['issue_attachment', 'private.can_see_issue(issue_id)'],
  ['sprint_item', 'not hidden and private.can_see_sprint(sprint_id)'],
  ['sprint_snapshot', 'private.can_see_sprint(sprint_id)'],
  ['epic_item', 'private.can_see_epic(epic_id)'],
  ['epic_dependency', 'private.can_see_epic(epic_id)'],
  ['channel', 'private.can_see_channel(id)'],
  ['message', 'private.can_see_channel(channel_id)'],
  ['message_attachment', 'private.can_see_channel(private.message_channel(message_id))'],
  ['message_reaction', 'private.can_see_channel(private.message_channel(message_id))'],
  ['message_pin', 'private.can_see_channel(private.message_channel(message_id))'],
  ['call', 'private.can_see_channel(channel_id)'],
  ['document', 'private.can_see_project(project_id)'],
  ['document_identity', 'private.can_see_project(project_id)'],
  ['doc_blob', 'private.can_see_project(project_id)'],
  ['doc_object', 'private.can_see_project(project_id)'],
  ['doc_commit', 'private.can_see_project(project_id)'],
  ['doc_commit_change', 'private.can_see_project(project_id)'],
  ['yjs_doc', 'private.can_see_project(project_id)'],
  ['yjs_doc_update', 'private.can_see_project(project_id)'],
  ['canvas_recovery', 'private.can_see_project(project_id)'],
];

let db: PGlite;

beforeAll(async () => {
  db = await freshDb();
  // Another tenant with a project of its own, a guest of the demo project, a member of the demo
  // workspace outside its projects and channels, a user in no team; rows of every kind in both projects.
  await db.exec(`
    insert into auth.users (id, email) values
      ('${GUEST}', 'guest@example.test'), ('${OTHER_TENANT}', 'other@example.test'),
      ('${WORKSPACE_ONLY}', 'workspace@example.test'), ('${NO_TEAM}', 'alone@example.test');
    insert into public.workspace (id, name) values ('${OTHER_WORKSPACE}', 'other');
    insert into public.membership (workspace_id, user_id) values
      ('${OTHER_WORKSPACE}', '${OTHER_TENANT}'), ('${DEMO.workspace}', '${WORKSPACE_ONLY}');
    insert into public.project (id, workspace_id, name, key) values ('${OTHER_PROJECT}', '${OTHER_WORKSPACE}', 'Other', 'OTH');
    insert into public.project_membership (project_id, user_id) values
      ('${OTHER_PROJECT}', '${OTHER_TENANT}'), ('${DEMO.project}', '${GUEST}'), ('${SECOND_PROJECT}', '${OTHER_TENANT}');
    insert into public.repository (workspace_id, project_id, name) values
      ('${OTHER_WORKSPACE}', '${OTHER_PROJECT}', 'other-app'), ('${OTHER_WORKSPACE}', null, 'unlinked'),
      ('${OTHER_WORKSPACE}', '${DEMO.project}', 'lent');
    insert into public.issue (project_id, title) values ('${OTHER_PROJECT}', 'Other issue');
    insert into public.comment (issue_id, body) select id, 'Other comment' from public.issue where project_id = '${OTHER_PROJECT}';
    insert into public.comment_reaction (comment_id, user_id, emoji)
      select c.id, '${OTHER_TENANT}', '+1' from public.comment c join public.issue i on i.id = c.issue_id where i.project_id = '${OTHER_PROJECT}';
    insert into public.issue_relation (parent_id, child_id, type)
      select a.id, b.id, 'blocks' from public.issue a, public.issue b
      where a.project_id = '${OTHER_PROJECT}' and b.id = (select id from public.issue where project_id = '${DEMO.project}' limit 1);
    insert into public.sprint (project_id, name) values ('${OTHER_PROJECT}', 'Other sprint');
    insert into public.sprint_item (sprint_id, issue_id)
      select s.id, i.id from public.sprint s, public.issue i where s.project_id = '${OTHER_PROJECT}' and i.project_id = '${OTHER_PROJECT}';
    -- A link left behind by a move out of the sprint stays hidden.
    insert into public.sprint_item (sprint_id, issue_id, hidden)
      select s.id, i.id, true from public.sprint s, public.issue i
      where s.project_id = '${DEMO.project}' and i.project_id = '${DEMO.project}'
        and not exists (select 1 from public.sprint_item x where x.sprint_id = s.id and x.issue_id = i.id)
      limit 1;
    insert into public.epic (project_id, name) values ('${OTHER_PROJECT}', 'Other epic');
    insert into public.epic_item (epic_id, issue_id)
      select e.id, i.id from public.epic e, public.issue i where e.project_id = '${OTHER_PROJECT}' and i.project_id = '${OTHER_PROJECT}';
    insert into public.channel (id, project_id, kind, name, created_by) values
      ('00000000-0000-4000-8000-0000000000f2', '${OTHER_PROJECT}', 'public', 'general', '${OTHER_TENANT}'),
      ('00000000-0000-4000-8000-0000000000f3', '${OTHER_PROJECT}', 'private', 'secret', '${OTHER_TENANT}');
    insert into public.channel_membership (channel_id, user_id) values
      ('00000000-0000-4000-8000-0000000000f3', '${OTHER_TENANT}'),
      -- A membership of a channel in a project the user does not see lets nothing through.
      ('00000000-0000-4000-8000-0000000000f3', '${NO_TEAM}'),
      ('00000000-0000-4000-8000-0000000000d2', '${GUEST}');
    insert into public.message (channel_id, author_id, body) values
      ('00000000-0000-4000-8000-0000000000f2', '${OTHER_TENANT}', 'hello'),
      ('00000000-0000-4000-8000-0000000000f3', '${OTHER_TENANT}', 'psst'),
      ('00000000-0000-4000-8000-0000000000d2', '${DEMO.userA}', 'leads only');
    insert into public.message_attachment (message_id, path, file_name)
      select id, channel_id || '/x/a.txt', 'a.txt' from public.message where body in ('hello', 'psst', 'leads only');
    insert into public.message_reaction (message_id, user_id, emoji)
      select id, author_id, 'ok' from public.message where body in ('hello', 'psst', 'leads only');
    insert into public.message_pin (message_id, pinned_by)
      select id, author_id from public.message where body in ('hello', 'psst', 'leads only');
  `);
});

afterAll(async () => {
  await db?.close();
});

const CALLERS: [string, string][] = [
  ['the demo user', DEMO.userA],
  ['a teammate', DEMO.userB],
  ['a guest of one project', GUEST],
  ['a member of another tenant (and guest of a second project)', OTHER_TENANT],
  ['a workspace member outside its projects and channels', WORKSPACE_ONLY],
  ['a user in no team', NO_TEAM],
];

describe('read policies', () => {
  it('are compared on tables with rows', async () => {
    const { rows } = await db.query<{ t: string }>(
      TESTS.map(([table]) => `select '${table}' as t where exists (select 1 from public.${table})`).join(' union all '),
    );
    const empty = ['doc_comment', 'meeting_note', 'issue_attachment', 'yjs_doc_update'];
    expect(rows.map((r) => r.t)).toEqual(TESTS.map(([table]) => table).filter((table) => !empty.includes(table)));
  });

  it.each(CALLERS)('let %s read exactly the rows of the membership tests', async (_, userId) => {
    const claims = { role: 'authenticated', sub: userId };
    for (const [table, test] of TESTS) {
      const read = `select t::text as r from public.${table} t`;
      const seen = await asCaller(db, callerFromClaims(claims), (tx) => tx.query<{ r: string }>(`${read} order by 1`));
      const allowed = await asCaller(db, { ...SERVICE, claims }, (tx) => tx.query<{ r: string }>(`${read} where ${test} order by 1`));
      expect(seen.rows.map((x) => x.r), `${table} as ${userId}`).toEqual(allowed.rows.map((x) => x.r));
    }
  });
});
