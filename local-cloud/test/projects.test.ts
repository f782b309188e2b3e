import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { slugOf } from '../src/functions/projects.js';
import { GitHost } from '../src/standins/git-host.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// The demo user owns the demo workspace (Pro, GitHub installed) and the labs workspace (free, one
// project, no GitHub); the teammate is a plain member of the demo workspace.
const LABS = '00000000-0000-4000-8000-0000000000b1';

let t: TestCloud;
let gitRoot: string;
let owner: SupabaseClient;
let member: SupabaseClient;
let stranger: SupabaseClient;

async function call<T = Record<string, unknown>>(client: SupabaseClient, fn: string, body: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.functions.invoke(fn, { body });
  if (error) throw new Error(`${String(body.action)}: ${await (error as FunctionsHttpError).context.text()}`);
  return (data.result ?? data) as T;
}

async function refusal(client: SupabaseClient, fn: string, body: Record<string, unknown>) {
  const { error } = await client.functions.invoke(fn, { body });
  expect(error, `${String(body.action)} should be refused`).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

const projectCount = async (workspaceId: string) =>
  Number((await t.db.query<{ n: string }>(`select count(*)::text as n from public.project where workspace_id = $1`, [workspaceId])).rows[0].n);

beforeAll(async () => {
  gitRoot = await mkdtemp(join(tmpdir(), 'vexlor-projects-test-'));
  const gitHost = await GitHost.start({ root: join(gitRoot, 'git'), configPath: join(gitRoot, 'gitconfig'), env: { HOME: gitRoot } }, []);
  t = await startCloud({ standins: { gitHost } });
  owner = await t.signedIn(DEMO.emailA);
  member = await t.signedIn(DEMO.emailB);
  stranger = t.client();
  const { error } = await stranger.auth.signUp({ email: 'stranger@example.test', password: 'secret-123' });
  if (error) throw error;
});
afterAll(async () => {
  await t.close();
  await rm(gitRoot, { recursive: true, force: true });
});

describe('slug of a project name', () => {
  it.each([
    ['Growth Experiments', 'growth-experiments'],
    ['  Déjà vu -- 2 ', 'd-j-vu-2'],
    ['!!!', 'project'],
    ['a--b', 'a-b'],
  ])('%j → %j', (name, slug) => expect(slugOf(name)).toBe(slug));
});

describe('manage: create_project', () => {
  it.each([
    [{ key: '' }, 400, 'key is required'],
    [{ key: '   ' }, 400, 'key is required'],
    [{ key: undefined }, 400, 'key is required'],
    [{ key: 'A-B' }, 400, 'key must be up to ten letters or digits'],
    [{ name: '' }, 400, 'name must not be empty'],
    [{ color: 'red' }, 400, 'color must be a hex colour'],
    [{ mode: 'waterfall' }, 400, 'mode must be one of'],
    [{ workspaceId: 'nope' }, 400, 'workspaceId must be a UUID'],
  ])('refuses %j', async (change, status, message) => {
    const body = { action: 'create_project', workspaceId: DEMO.workspace, name: 'Bad', key: 'BAD', ...change };
    const refused = await refusal(owner, 'manage', body);
    expect(refused.status).toBe(status);
    expect(refused.error).toContain(message);
  });

  it('refuses members who are not owners or admins, and strangers', async () => {
    const body = { action: 'create_project', workspaceId: DEMO.workspace, name: 'Nope', key: 'NOPE' };
    expect((await refusal(member, 'manage', body)).status).toBe(403);
    expect((await refusal(stranger, 'manage', body)).status).toBe(403);
  });

  it('creates the project with its creator as owner', async () => {
    const { projectId } = await call<{ projectId: string }>(owner, 'manage', {
      action: 'create_project', workspaceId: DEMO.workspace, name: ' Growth Experiments ', key: 'grow', description: '', color: '#38bdf8',
    });
    const row = (await t.db.query(`select name, key, color, mode, description from public.project where id = $1`, [projectId])).rows[0];
    expect(row).toEqual({ name: 'Growth Experiments', key: 'GROW', color: '#38bdf8', mode: 'kanban', description: '' });
    const role = await t.db.query(`select role from public.project_membership where project_id = $1 and user_id = $2`, [projectId, DEMO.userA]);
    expect(role.rows).toEqual([{ role: 'owner' }]);
  });

  it('stops at the free plan\'s limit of three projects', async () => {
    expect(await projectCount(LABS)).toBe(1);
    for (const key of ['LB2', 'LB3']) await call(owner, 'manage', { action: 'create_project', workspaceId: LABS, name: key, key });
    const refused = await refusal(owner, 'manage', { action: 'create_project', workspaceId: LABS, name: 'Fourth', key: 'LB4' });
    expect(refused.status).toBe(409);
    expect(refused.error).toContain('project_limit_exceeded');
    expect(await projectCount(LABS)).toBe(3);
  });
});

describe('manage: update, link and delete', () => {
  let projectId: string;
  beforeAll(async () => {
    ({ projectId } = await call<{ projectId: string }>(owner, 'manage', { action: 'create_project', workspaceId: DEMO.workspace, name: 'Temp', key: 'TMP' }));
  });

  it('renames for owners only', async () => {
    await call(owner, 'manage', { action: 'update_project', projectId, name: 'Renamed', description: 'About it' });
    expect((await t.db.query(`select name, description from public.project where id = $1`, [projectId])).rows[0]).toEqual({ name: 'Renamed', description: 'About it' });
    expect((await refusal(member, 'manage', { action: 'update_project', projectId, name: 'Mine' })).status).toBe(403);
    expect((await refusal(owner, 'manage', { action: 'update_project', projectId, name: '  ' })).status).toBe(400);
    expect((await refusal(stranger, 'manage', { action: 'update_project', projectId, name: 'X' })).status).toBe(403);
  });

  it('links a repository of the same workspace only', async () => {
    const repo = (await t.db.query<{ id: string }>(
      `insert into public.repository (workspace_id, name, owner) values ($1, 'loose', 'vexlor-demo') returning id`, [DEMO.workspace])).rows[0].id;
    const foreign = (await t.db.query<{ id: string }>(
      `insert into public.repository (workspace_id, name, owner) values ($1, 'elsewhere', 'vexlor-labs') returning id`, [LABS])).rows[0].id;
    expect((await refusal(member, 'manage', { action: 'link_repo', repositoryId: repo, projectId, isDocs: true })).status).toBe(403);
    expect((await refusal(owner, 'manage', { action: 'link_repo', repositoryId: foreign, projectId, isDocs: false })).status).toBe(404);
    expect((await refusal(owner, 'manage', { action: 'link_repo', repositoryId: repo, projectId, isDocs: 'yes' })).status).toBe(400);
    await call(owner, 'manage', { action: 'link_repo', repositoryId: repo, projectId, isDocs: true });
    expect((await t.db.query(`select project_id, is_docs from public.repository where id = $1`, [repo])).rows[0]).toEqual({ project_id: projectId, is_docs: true });
  });

  it('deletes for owners only, leaving the repositories unassigned', async () => {
    expect((await refusal(member, 'manage', { action: 'delete_project', projectId })).status).toBe(403);
    await call(owner, 'manage', { action: 'delete_project', projectId });
    expect((await t.db.query(`select 1 from public.project where id = $1`, [projectId])).rows).toEqual([]);
    expect((await t.db.query(`select project_id from public.repository where name = 'loose'`)).rows).toEqual([{ project_id: null }]);
    expect((await refusal(owner, 'manage', { action: 'delete_project', projectId })).status).toBe(404);
  });
});

describe('work-item: createProjectRepo', () => {
  it('provisions "{slug}-docs" once, hosted by the git stand-in', async () => {
    const { projectId } = await call<{ projectId: string }>(owner, 'manage', { action: 'create_project', workspaceId: DEMO.workspace, name: 'Growth Experiments', key: 'GRX' });
    expect((await refusal(member, 'work-item', { action: 'createProjectRepo', projectId })).status).toBe(403);
    expect((await refusal(owner, 'work-item', { action: 'createProjectRepo', projectId, locale: 'en/..' })).status).toBe(400);
    // An earlier project of the same name took the plain name.
    await t.db.query(`insert into public.repository (workspace_id, name, owner, is_docs) values ($1, 'growth-experiments-docs', 'vexlor-demo', true)`, [DEMO.workspace]);
    const first = await call(owner, 'work-item', { action: 'createProjectRepo', projectId, locale: 'ja-JP' });
    expect(first).toMatchObject({ provisioned: true, repositoryName: 'growth-experiments-docs-2', locale: 'ja' });
    const row = (await t.db.query(`select owner, is_docs from public.repository where project_id = $1`, [projectId])).rows;
    expect(row).toEqual([{ owner: 'vexlor-demo', is_docs: true }]);
    expect((await stat(join(gitRoot, 'git', 'vexlor-demo', 'growth-experiments-docs-2.git', 'HEAD'))).isFile()).toBe(true);
    const again = await call(owner, 'work-item', { action: 'createProjectRepo', projectId });
    expect(again).toMatchObject({ provisioned: false, repositoryName: 'growth-experiments-docs-2' });
  });

  it('answers github_not_connected without an installation', async () => {
    const labsProject = (await t.db.query<{ id: string }>(`select id from public.project where workspace_id = $1 limit 1`, [LABS])).rows[0].id;
    const refused = await refusal(owner, 'work-item', { action: 'createProjectRepo', projectId: labsProject });
    expect(refused.error).toContain('github_not_connected');
  });
});

describe('document: files pushed straight to the git host', () => {
  /** Git with none of the user's configuration and an author of its own. */
  const git = (args: string[], cwd?: string) =>
    execFileSync('git', args, {
      cwd,
      encoding: 'utf8',
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null', GIT_AUTHOR_NAME: 'Desk Top',
        GIT_AUTHOR_EMAIL: 'desk@example.test', GIT_COMMITTER_NAME: 'Desk Top', GIT_COMMITTER_EMAIL: 'desk@example.test' },
    });

  it('a new vault\'s document gets a share identity, and reads by it follow later pushes but never undo the app\'s writes', async () => {
    const { projectId } = await call<{ projectId: string }>(owner, 'manage', { action: 'create_project', workspaceId: DEMO.workspace, name: 'Field Notes', key: 'FLD' });
    const made = await call<{ repositoryName: string }>(owner, 'work-item', { action: 'createProjectRepo', projectId });
    const repositoryId = (await t.db.query<{ id: string }>(`select id from public.repository where project_id = $1`, [projectId])).rows[0].id;
    const clone = join(gitRoot, 'field-notes-clone');
    git(['clone', '--quiet', join(gitRoot, 'git', 'vexlor-demo', `${made.repositoryName}.git`), clone]);
    const push = (text: string) => {
      mkdirSync(join(clone, 'docs'), { recursive: true });
      writeFileSync(join(clone, 'docs', 'first-page.md'), text);
      git(['add', '-A'], clone);
      git(['commit', '--quiet', '-m', 'docs: sync from the desktop'], clone);
      git(['push', '--quiet', 'origin', 'HEAD'], clone);
    };
    const document = (query: Record<string, string>) =>
      member.functions.invoke(`document?${new URLSearchParams(query)}`, { method: 'GET' });
    const shareIdentity = (path: string) => document({ action: 'share_identity', repositoryId, path });

    push('# First page\n\nWritten on the desktop.\n');
    const { data: shared, error } = await shareIdentity('docs/first-page.md');
    expect(error).toBeNull();
    const read = async () => ((await document({ identityId: shared.id })).data as { document: { markdown: string; title: string } }).document;
    expect(await read()).toMatchObject({ title: 'First page', markdown: '# First page\n\nWritten on the desktop.\n' });
    // Asking again gives the same identity; a path neither side has stays unknown.
    expect((await shareIdentity('docs/first-page.md')).data).toEqual(shared);
    const missing = await shareIdentity('docs/nowhere.md');
    expect(((missing.error as FunctionsHttpError).context as Response).status).toBe(404);

    push('# First page\n\nEdited on the desktop.\n');
    expect((await read()).markdown).toBe('# First page\n\nEdited on the desktop.\n');
    const history = (await document({ repositoryId, path: 'docs/first-page.md', history: '1' })).data as { commits: Array<{ authorName: string }> };
    expect(history.commits.map((c) => c.authorName)).toEqual(['Desk Top', 'Desk Top']);

    // The app writes a newer version the host has not seen: a read keeps it.
    const { error: putError } = await owner.functions.invoke('document', { method: 'PUT', body: { repositoryId, path: 'docs/first-page.md', markdown: '# First page\n\nEdited in the app.\n' } });
    expect(putError).toBeNull();
    expect((await read()).markdown).toBe('# First page\n\nEdited in the app.\n');
  });
});

describe('workspace: github_status', () => {
  it('reports the installation, its missing permissions and suspension', async () => {
    const { status } = await call<{ status: Record<string, unknown> }>(member, 'workspace', { action: 'github_status', workspaceId: DEMO.workspace });
    expect(status).toMatchObject({ account: 'vexlor-demo', accountType: 'Organization', suspended: false, installationExternalId: '71001',
      diff: { upToDate: true, missingPermissions: [], missingEvents: [] } });
    await t.db.query(`update public.github_installation set suspended = true, missing_permissions = '{issues:write}', missing_events = '{push}'
      where workspace_id = $1`, [DEMO.workspace]);
    const { status: changed } = await call<{ status: Record<string, unknown> }>(owner, 'workspace', { action: 'github_status', workspaceId: DEMO.workspace });
    expect(changed).toMatchObject({ suspended: true,
      diff: { upToDate: false, missingPermissions: [{ permission: 'issues', required: 'write', current: null }], missingEvents: ['push'] } });
  });

  it('answers github_not_connected and refuses strangers', async () => {
    expect(await refusal(owner, 'workspace', { action: 'github_status', workspaceId: LABS })).toEqual({ status: 404, error: 'github_not_connected' });
    expect((await refusal(stranger, 'workspace', { action: 'github_status', workspaceId: DEMO.workspace })).status).toBe(403);
  });
});
