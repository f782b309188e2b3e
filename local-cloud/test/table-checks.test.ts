import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { asCaller, callerFromClaims } from '../src/db.js';
import { BASE_URL, DEMO, Phoenix, startCloud, type TestCloud } from './support.js';

// What an attacker with an account could do straight to the tables, topics, storage and functions,
// replayed: each is refused, and one bad request does not stop the cloud for everybody else.

const GENERAL = '00000000-0000-4000-8000-0000000000d0';

let t: TestCloud;
let owner: SupabaseClient;
let mate: SupabaseClient;
let guest: SupabaseClient;
let outsiderId: string;
let guestId: string;
let docsRepo: string;

async function invoke(client: SupabaseClient, name: string, body: Record<string, unknown>, method: 'POST' | 'PUT' = 'POST') {
  const { data, error } = await client.functions.invoke(name, { method, body });
  if (!error) return { status: 200, body: data };
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, body: await response.json() };
}

async function signUp(email: string, data: Record<string, unknown> = {}) {
  const client = t.client();
  const res = await client.auth.signUp({ email, password: 'attacker-pw-1', options: { data } });
  return { client, res };
}

beforeAll(async () => {
  t = await startCloud();
  owner = await t.signedIn(DEMO.emailA);
  mate = await t.signedIn(DEMO.emailB);
  const o = await signUp('outsider@example.test');
  outsiderId = o.res.data.user!.id;
  const g = await signUp('guest@example.test');
  guest = g.client;
  guestId = g.res.data.user!.id;
  // A guest: a member of the demo project, not of its workspace.
  await t.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'member')`, [DEMO.project, guestId]);
  docsRepo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(() => t.close());

describe('one request cannot stop the cloud', () => {
  const key = () => t.cloud.settings.publishableKey;
  it.each([
    ['an array nested 7,000 deep', `labels=cs.${'['.repeat(7000)}${']'.repeat(7000)}`],
    ['a logic tree nested deeply', `or=${'('.repeat(40)}title.eq.x${')'.repeat(40)}`],
    ['a filter value of 100,000 characters', `title=eq.${'x'.repeat(100_000)}`],
  ])('refuses %s with 400, and everything else keeps working', async (_what, query) => {
    const res = await t.cloud.fetch(`${BASE_URL}/rest/v1/issue?apikey=${key()}&${query}`);
    expect(res.status).toBe(400);
    const signIn = await t.client().auth.signInWithPassword({ email: DEMO.emailA, password: DEMO.password });
    expect(signIn.error).toBeNull();
    const { data, error } = await owner.from('project').select('id').eq('id', DEMO.project);
    expect(error).toBeNull();
    expect(data).toEqual([{ id: DEMO.project }]);
  });

  it('leaves the shared session usable after a statement fails inside the engine', async () => {
    const deep = `${'['.repeat(7000)}${']'.repeat(7000)}`;
    const caller = callerFromClaims({ role: 'authenticated', sub: DEMO.userA });
    await expect(asCaller(t.db, caller, (tx) => tx.query(`select count(*) from public.issue where labels @> $1::jsonb`, [deep]))).rejects.toThrow();
    const after = await asCaller(t.db, caller, (tx) => tx.query<{ n: number }>(`select count(*)::int as n from public.project`));
    expect(after.rows[0].n).toBeGreaterThan(0);
  });
});

describe('shared-document updates only through their function', () => {
  const hex = (bytes: Uint8Array) => `\\x${Buffer.from(bytes).toString('hex')}`;

  async function liveDoc(path: string) {
    const put = await invoke(owner, 'document', { repositoryId: docsRepo, path, markdown: 'start\n' }, 'PUT');
    expect(put.status).toBe(200);
    const open = await invoke(owner, 'collab-update', {
      action: 'open', projectId: DEMO.project, repositoryId: docsRepo, path, baseline: { markdown: 'start\n', blobSha: put.body.result.sha },
    });
    expect(open.status).toBe(200);
    return open.body.result as { id: string; pathEpoch: number };
  }

  it.each([
    ['a member', () => mate],
    ['a guest', () => guest],
    ['the owner', () => owner],
  ])('refuses an insert into yjs_doc_update by %s', async (_who, client) => {
    const doc = await liveDoc(`docs/checks/insert-${Math.random().toString(36).slice(2)}.md`);
    const res = await client().from('yjs_doc_update').insert({ yjs_doc_id: doc.id, update: hex(new TextEncoder().encode('garbage')) });
    expect(res.error).not.toBeNull();
    expect((await t.db.query(`select 1 from public.yjs_doc_update where yjs_doc_id = $1`, [doc.id])).rows).toEqual([]);
  });

  it('skips an update that does not decode: open hands out only good ones, edits and checkpoints go on', async () => {
    const path = 'docs/checks/bad-row.md';
    const doc = await liveDoc(path);
    // A row that got in before the grant was taken away.
    await t.db.query(`insert into public.yjs_doc_update (yjs_doc_id, project_id, update) values ($1, $2, decode('deadbeef00ff', 'hex'))`, [doc.id, DEMO.project]);
    const replica = new Y.Doc();
    const text = replica.getText('content');
    text.insert(0, 'edited\n');
    const edit = Y.encodeStateAsUpdate(replica);
    const saved = await invoke(owner, 'collab-update', { docId: doc.id, clientPath: path, pathEpoch: doc.pathEpoch, update: Buffer.from(edit).toString('base64') });
    expect(saved.status).toBe(200);
    const open = await invoke(mate, 'collab-update', { action: 'open', projectId: DEMO.project, repositoryId: docsRepo, path });
    const check = new Y.Doc();
    for (const u of open.body.result.updates as string[]) Y.applyUpdate(check, new Uint8Array(Buffer.from(u.slice(2), 'hex')));
    expect(open.body.result.updates).toHaveLength(1);
    expect(check.getText('content').toString()).toBe('edited\n');
    expect((await owner.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: doc.id })).error).toBeNull();
    await t.cloud.checkpoints.idle();
    const current = await t.db.query<{ body: string }>(
      `select convert_from(o.content, 'utf8') as body from public.document d join public.doc_object o on o.sha = d.git_blob_sha and o.project_id = d.project_id
        where d.repository_id = $1 and d.path = $2`, [docsRepo, path]);
    expect(current.rows[0].body).toBe('edited\n');
  });

  it('keeps clients from broadcasting the server\'s word on a durable document topic', async () => {
    const doc = await liveDoc('docs/checks/durable.md');
    const tokenOf = async (c: SupabaseClient) => (await c.auth.getSession()).data.session!.access_token;
    const attacker = await Phoenix.open(t.cloud);
    const editor = await Phoenix.open(t.cloud);
    const topic = `doc-durable:${doc.id}`;
    expect((await attacker.join(topic, await tokenOf(guest))).status).toBe('ok');
    expect((await editor.join(topic, await tokenOf(owner))).status).toBe('ok');
    for (const event of ['doc-deleted', 'doc-committed', 'yjs-update']) {
      const reply = await attacker.push(`realtime:${topic}`, 'broadcast', { type: 'broadcast', event, payload: {} });
      expect(reply.status, event).toBe('error');
    }
    expect(await editor.heard()).toEqual([]);
    attacker.close();
    editor.close();
  });
});

describe('writes checked against the team', () => {
  const issueId = async () =>
    (await t.db.query<{ id: string }>(`select id from public.issue where project_id = $1 and repository_id is not null order by number limit 1`, [DEMO.project])).rows[0].id;

  it.each([
    ['a user who shares no workspace', () => outsiderId, 400],
    ['a teammate of the workspace', () => DEMO.userB, 200],
    ['a guest of the project', () => guestId, 200],
  ])('setAssignees with %s', async (_who, userId, status) => {
    const res = await invoke(owner, 'work-item', { action: 'setAssignees', issueId: await issueId(), assigneeUserIds: [userId()] });
    expect(res.status).toBe(status);
    if (status !== 200) expect(JSON.stringify(res.body)).not.toContain('outsider');
  });

  it('links only pull requests of the project\'s repositories', async () => {
    const other = (await t.db.query<{ id: string }>(
      `insert into public.project (workspace_id, name, key) values ($1, 'Other', 'OTH') returning id`, [DEMO.workspace])).rows[0].id;
    const repoOf = async (projectId: string, name: string) => (await t.db.query<{ id: string }>(
      `insert into public.repository (workspace_id, project_id, name) values ($1, $2, $3) returning id`, [DEMO.workspace, projectId, name])).rows[0].id;
    const prIn = async (repositoryId: string) => (await t.db.query<{ id: string }>(
      `insert into public.pull_request (repository_id, number, title) values ($1, 901, 'A change') returning id`, [repositoryId])).rows[0].id;
    const ours = await prIn(await repoOf(DEMO.project, 'ours-pr'));
    const theirs = await prIn(await repoOf(other, 'theirs-pr'));
    const issue = await issueId();
    const linkTo = (pullRequestId: string) => invoke(owner, 'manage', { action: 'linkPullRequest', issueId: issue, pullRequestId });
    expect((await linkTo(theirs)).status).toBe(400);
    expect((await linkTo(ours)).status).toBe(200);
  });

  it('takes a comment reaction in the caller\'s own name only', async () => {
    const comment = (await t.db.query<{ id: string }>(
      `select c.id from public.comment c join public.issue i on i.id = c.issue_id where i.project_id = $1 limit 1`, [DEMO.project])).rows[0].id;
    expect((await mate.from('comment_reaction').insert({ comment_id: comment, user_id: DEMO.userB, emoji: '🎉' })).error).toBeNull();
    expect((await mate.from('comment_reaction').insert({ comment_id: comment, user_id: DEMO.userA, emoji: '👀' })).error).not.toBeNull();
    expect((await mate.from('comment_reaction').insert({ comment_id: comment, emoji: '👍' })).error).toBeNull();
  });
});

describe('account names', () => {
  it.each([
    ['the same name', 'demo'],
    ['the same name in other case', 'DeMo'],
    ['the same name with spaces around', ' teammate '],
  ])('refuses a sign-up asking for %s with a clear text', async (_what, name) => {
    const { res } = await signUp(`dup-${Math.random().toString(36).slice(2)}@example.test`, { account_name: name, display_name: 'Demo User' });
    expect(res.error?.status).toBe(422);
    expect(res.error?.message).toMatch(/account name .* is already taken/i);
  });

  it('numbers a name taken from an e-mail address that another account has', async () => {
    const { res } = await signUp('demo@elsewhere.test');
    expect(res.error).toBeNull();
    const row = await t.db.query<{ account_name: string }>(`select account_name from public.users where id = $1`, [res.data.user!.id]);
    expect(row.rows[0].account_name).toBe('demo-2');
  });
});

describe('guests on the workspace\'s own pages', () => {
  it.each([
    ['billing', { action: 'status', workspaceId: DEMO.workspace }],
    ['billing', { action: 'checkout', workspaceId: DEMO.workspace, plan: 'pro', returnPath: '/billing' }],
    ['billing', { action: 'cancel', workspaceId: DEMO.workspace }],
    ['workspace', { action: 'members', workspaceId: DEMO.workspace }],
    ['workspace', { action: 'github_status', workspaceId: DEMO.workspace }],
    ['manage', { action: 'set_workspace_role', workspaceId: DEMO.workspace, targetUserId: DEMO.userB, role: 'admin' }],
    ['manage', { action: 'remove_from_workspace', workspaceId: DEMO.workspace, targetUserId: DEMO.userB }],
    ['manage', { action: 'invite', scope: 'workspace', workspaceId: DEMO.workspace, email: 'x@example.test', role: 'member', locale: 'en' }],
  ])('%s refuses a guest: %o', async (name, body) => {
    const res = await invoke(guest, name, body);
    expect(res.status).toBe(403);
  });
});

describe('files served from storage', () => {
  const upload = async (name: string, body: string, contentType: string) => {
    const key = `${GENERAL}/${DEMO.userA}/checks/${name}`;
    const up = await owner.storage.from('chat-attachments').upload(key, new Blob([body], { type: contentType }), { contentType, upsert: true });
    expect(up.error).toBeNull();
    const token = (await owner.auth.getSession()).data.session!.access_token;
    const res = await t.cloud.fetch(`${BASE_URL}/storage/v1/object/authenticated/chat-attachments/${key}`, {
      headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${token}` },
    });
    expect(res.status).toBe(200);
    const stored = await t.db.query<{ content_type: string }>(`select content_type from storage.objects where name = $1`, [key]);
    return { res, stored: stored.rows[0].content_type };
  };

  it.each([
    ['an HTML page', 'page.html', 'text/html', 'text/html', 'attachment'],
    ['HTML bytes named as a PDF', 'Q3-report.pdf', 'text/html', 'application/pdf', 'inline'],
    ['an SVG image', 'logo.svg', 'image/svg+xml', 'image/svg+xml', 'attachment'],
    ['a PNG image', 'shot.png', 'image/png', 'image/png', 'inline'],
    ['a script with no known kind', 'run.bin', 'text/javascript', 'application/octet-stream', 'attachment'],
    ['a plain text note', 'notes.txt', 'text/plain', 'text/plain', 'inline'],
  ])('%s is stored with its name\'s type and served inert', async (_what, name, given, type, disposition) => {
    const { res, stored } = await upload(name, '<script>parent.steal()</script>', given);
    expect(stored).toBe(type);
    expect(res.headers.get('content-type')).toBe(type);
    expect(res.headers.get('x-content-type-options')).toBe('nosniff');
    expect(res.headers.get('content-disposition')).toMatch(new RegExp(`^${disposition}; filename\\*=UTF-8''`));
    if (type === 'application/pdf') expect(res.headers.get('content-security-policy')).toBeNull();
    else expect(res.headers.get('content-security-policy')).toMatch(/^sandbox; default-src 'none'/);
  });

  it('mirrors a document attachment with the type of the path asked for, not of the first path with those bytes', async () => {
    const bytes = Buffer.from('<script>alert(1)</script>').toString('base64');
    const ensured: string[] = [];
    for (const path of ['docs/checks/first.html', 'docs/checks/invoice.pdf']) {
      const put = await invoke(owner, 'document', { repositoryId: docsRepo, path, contentBase64: bytes }, 'PUT');
      expect(put.status).toBe(200);
      const res = await invoke(owner, 'document', { action: 'ensure_blob', repositoryId: docsRepo, path, sha: put.body.result.sha });
      expect(res.status).toBe(200);
      const row = await t.db.query<{ content_type: string }>(`select content_type from storage.objects where bucket_id = 'docs-blobs' and name = $1`, [res.body.result.path]);
      ensured.push(row.rows[0].content_type);
    }
    expect(ensured).toEqual(['text/html', 'application/pdf']);
  });
});

describe('new names without bidirectional controls', () => {
  const RLO = '\u202E';
  it.each([
    ['a new document', { path: `docs/checks/Q3-report-${RLO}dm.md`, markdown: 'x' }],
    ['a new attachment', { path: `docs/checks/Q3-report-${RLO}fdp.html`, contentBase64: 'eA==' }],
    ['a new folder', { folder: { path: `checks/${RLO}dlof` } }],
    ['a move to a new name', { move: { fromPath: 'docs/checks/plain.md', toPath: `docs/checks/${RLO}dm.nalp.md`, operationId: 'bidi-move' } }],
    ['an isolate', { path: 'docs/checks/a\u2067b.md', markdown: 'x' }],
  ])('refuses %s', async (_what, body) => {
    await invoke(owner, 'document', { repositoryId: docsRepo, path: 'docs/checks/plain.md', markdown: 'plain' }, 'PUT');
    const res = await invoke(owner, 'document', { repositoryId: docsRepo, ...body }, 'PUT');
    expect(res.status).toBe(400);
    expect(res.body.error).toMatch(/bidirectional/);
  });

  it('refuses a canvas created under such a name', async () => {
    const res = await invoke(owner, 'canvas', {
      action: 'create', repositoryId: docsRepo, path: `docs/checks/${RLO}savnac.canvas`, docId: crypto.randomUUID(),
      operationId: crypto.randomUUID(), canvas: { nodes: [], edges: [] },
    });
    expect(res.status).toBe(400);
  });
});
