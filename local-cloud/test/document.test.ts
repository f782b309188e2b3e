import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mergeText } from '../src/docs/merge.js';
import { MAX_ATTACHMENT_BYTES } from '../src/docs/store.js';
import { SEED_REPOS_DIR } from '../src/standins/git-host.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
let repo: string;
const scratch = mkdtempSync(join(tmpdir(), 'vexlor-doc-test-'));

/** git's own blob id of some bytes. */
function gitHashObject(bytes: Uint8Array | string): string {
  const file = join(scratch, 'blob');
  writeFileSync(file, bytes);
  return execFileSync('git', ['hash-object', file]).toString().trim();
}

interface Answer {
  status: number;
  body: any;
}

async function call(client: SupabaseClient, method: 'GET' | 'PUT' | 'DELETE' | 'POST', body: Record<string, unknown> | null, query?: Record<string, string>): Promise<Answer> {
  const name = query ? `document?${new URLSearchParams(query)}` : 'document';
  const { data, error } = await client.functions.invoke(name, { method, ...(body ? { body } : {}) });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.json() };
}

const put = (client: SupabaseClient, body: Record<string, unknown>) => call(client, 'PUT', { repositoryId: repo, ...body });
const del = (client: SupabaseClient, body: Record<string, unknown>) => call(client, 'DELETE', { repositoryId: repo, ...body });
const get = (client: SupabaseClient, query: Record<string, string>) => call(client, 'GET', null, { repositoryId: repo, ...query });
const b64 = (text: string | Uint8Array) => Buffer.from(text).toString('base64');

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  await outsider.auth.signUp({ email: 'doc-outsider@example.test', password: 'outsider-pw' });
  const res = await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`);
  repo = res.rows[0].id;
});
afterAll(async () => {
  await t.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('demo documents', () => {
  it('holds the seed folder of the docs repository, with git blob ids', async () => {
    const { data, error } = await a.from('document').select('path, title, git_blob_sha, last_commit_author').eq('project_id', DEMO.project).order('path');
    expect(error).toBeNull();
    const rows = data as Array<{ path: string; title: string; git_blob_sha: string; last_commit_author: string }>;
    expect(rows.map((r) => r.path)).toEqual(expect.arrayContaining([
      'docs/welcome.md',
      'docs/drafts/.gitkeep',
      'docs/assets/architecture-overview.png',
      'docs/product/metrics.csv',
      'docs/engineering/decision-log.md',
    ]));
    const seedRoot = join(SEED_REPOS_DIR, 'vexlor-demo', 'demo-docs');
    for (const row of rows) {
      expect(row.git_blob_sha, row.path).toBe(gitHashObject(readFileSync(join(seedRoot, row.path))));
    }
    expect(rows.find((r) => r.path === 'docs/welcome.md')?.title).toBe('Welcome to the Demo project');
    expect(rows.find((r) => r.path === 'docs/product/metrics.csv')?.title).toBe('metrics.csv');
    const { data: identities } = await a.from('document_identity').select('path').eq('project_id', DEMO.project).is('deleted_at', null);
    // Every file but the folder marker has an identity.
    expect(identities).toHaveLength(rows.length - 1);
  });

  it('is not visible to someone outside the project', async () => {
    const { data } = await outsider.from('document').select('path').eq('project_id', DEMO.project);
    expect(data).toEqual([]);
    expect((await call(outsider, 'GET', null, { repositoryId: repo, path: 'docs/welcome.md' })).status).toBe(404);
    expect((await call(outsider, 'PUT', { repositoryId: repo, path: 'docs/x.md', markdown: 'x' })).status).toBe(404);
    const { error } = await outsider.from('document').insert({ project_id: DEMO.project, repository_id: repo, path: 'docs/y.md', git_blob_sha: 'x' });
    expect(error).not.toBeNull();
  });
});

describe('documents', () => {
  it('writes, reads, lists the history and reads an older version', async () => {
    const first = await put(a, { path: 'docs/notes/plan.md', markdown: '# Plan\n\nfirst\n', sha: '' });
    expect(first.status).toBe(200);
    expect(first.body.result).toEqual({ path: 'docs/notes/plan.md', sha: gitHashObject('# Plan\n\nfirst\n'), identityId: expect.any(String) });
    const second = await put(b, { path: 'docs/notes/plan.md', markdown: '# Plan v2\n\nsecond\n', sha: first.body.result.sha });
    expect(second.status).toBe(200);
    expect(second.body.result.identityId).toBe(first.body.result.identityId);

    const read = await get(a, { path: 'docs/notes/plan.md' });
    expect(read.body.document).toEqual({ repositoryId: repo, path: 'docs/notes/plan.md', title: 'Plan v2', markdown: '# Plan v2\n\nsecond\n', sha: second.body.result.sha });

    const { data: row } = await a.from('document').select('last_commit_message, last_commit_author').eq('path', 'docs/notes/plan.md').single();
    expect(row!.last_commit_message).toMatch(/\nVexlor-Editor: app\nCo-authored-by: Team Mate <teammate@vexlor\.local>$/);
    expect(row!.last_commit_author).toBe('Vexlor');

    const history = await get(a, { path: 'docs/notes/plan.md', history: '1' });
    expect(history.body.commits).toHaveLength(2);
    expect(history.body.commits[0]).toEqual({ sha: expect.stringMatching(/^[0-9a-f]{40}$/), message: expect.stringMatching(/^Update docs\/notes\/plan\.md/), authorName: 'Vexlor', authorDate: expect.stringMatching(/Z$/) });
    const old = await get(a, { path: 'docs/notes/plan.md', ref: history.body.commits[1].sha });
    expect(old.body.document).toMatchObject({ markdown: '# Plan\n\nfirst\n', title: 'Plan', sha: history.body.commits[1].sha });

    expect((await get(a, { path: 'docs/notes/none.md' })).status).toBe(404);
    expect((await get(a, { path: 'docs/notes/none.md', history: '1' })).status).toBe(404);
    expect((await get(a, { path: 'docs/welcome.md', ref: history.body.commits[1].sha })).body.document.title).toBe('Welcome to the Demo project');
  });

  it.each([
    ['a stale sha', 'f'.repeat(40)],
    ['"" for an existing file', ''],
  ])('refuses %s with 409', async (_what, sha) => {
    const answer = await put(a, { path: 'docs/welcome.md', markdown: 'x', sha });
    expect(answer.status).toBe(409);
    expect(answer.body.error).toBe('document was updated by someone else; reload and retry');
  });

  it.each([
    ['docs/.hidden/a.md'],
    ['docs/a:b.md'],
    ['docs\\a.md'],
    ['/docs/a.md'],
    ['docs/a.txt'],
    ['notes/a.md'],
    ['docs/../a.md'],
    ['docs/a\u0007.md'],
  ])('refuses the Markdown path %j with 400', async (path) => {
    expect((await put(a, { path, markdown: 'x' })).status).toBe(400);
  });

  it('refuses a write for another account with 403', async () => {
    expect((await put(a, { path: 'docs/x.md', markdown: 'x', expectedUserId: DEMO.userB })).status).toBe(403);
    expect((await put(a, { path: 'docs/x.md', markdown: 'x', expectedUserId: DEMO.userA })).status).toBe(200);
  });

  it('moves once per operation id, and the identity follows', async () => {
    const created = await put(a, { path: 'docs/move-me.md', markdown: 'm' });
    const identity = created.body.result.identityId;
    const move = { fromPath: 'docs/move-me.md', toPath: 'docs/moved/here.md', operationId: 'op-1' };
    const first = await put(a, { move });
    expect(first.body.result).toEqual({ path: 'docs/moved/here.md', sha: created.body.result.sha });
    const retry = await put(a, { move });
    expect(retry.status).toBe(200);
    expect(retry.body.result).toEqual(first.body.result);
    expect((await get(a, { path: 'docs/move-me.md', history: '1' })).body.commits).toHaveLength(2);
    const shared = await call(a, 'GET', null, { action: 'share_identity', repositoryId: repo, path: 'docs/moved/here.md' });
    expect(shared.body).toEqual({ id: identity });
    expect((await put(a, { move: { ...move, operationId: 'op-2' } })).status).toBe(404);
    expect((await put(a, { move: { fromPath: 'docs/welcome.md', toPath: 'docs/moved/here.md' } })).status).toBe(409);
  });

  it('creates and deletes folder markers', async () => {
    const made = await put(a, { folder: { path: 'guide/drafts' } });
    expect(made.body.result).toEqual({ path: 'docs/guide/drafts/.gitkeep', sha: gitHashObject('') });
    const marker = () => a.from('document').select('title').eq('repository_id', repo).eq('path', 'docs/guide/drafts/.gitkeep');
    expect((await marker()).data).toEqual([{ title: '' }]);
    expect((await del(a, { folder: { path: 'guide/drafts' } })).body.result).toEqual({ path: 'docs/guide/drafts/.gitkeep' });
    expect((await marker()).data).toEqual([]);
    expect((await put(a, { folder: { path: '../x' } })).status).toBe(400);
    expect((await put(a, { folder: { path: 'a/' } })).status).toBe(400);
  });

  it('deletes only the current version', async () => {
    const made = await put(a, { path: 'docs/gone.md', markdown: 'bye' });
    expect((await del(a, { path: 'docs/gone.md', sha: 'f'.repeat(40) })).status).toBe(409);
    expect((await del(a, { path: 'docs/gone.md', sha: made.body.result.sha })).body.result).toEqual({ path: 'docs/gone.md' });
    expect((await get(a, { path: 'docs/gone.md' })).status).toBe(404);
    expect((await call(a, 'GET', null, { identityId: made.body.result.identityId })).status).toBe(404);
    expect((await del(a, { path: 'docs/gone.md', sha: made.body.result.sha })).status).toBe(404);
  });
});

describe('attachments', () => {
  it('accepts 25 MiB and refuses one byte more', async () => {
    const bytes = new Uint8Array(MAX_ATTACHMENT_BYTES).fill(7);
    const ok = await put(a, { path: 'docs/big.zip', contentBase64: b64(bytes) });
    expect(ok.status).toBe(200);
    expect(ok.body.result.sha).toBe(gitHashObject(bytes));
    const tooBig = await put(a, { path: 'docs/bigger.zip', contentBase64: b64(new Uint8Array(MAX_ATTACHMENT_BYTES + 1)) });
    expect(tooBig.status).toBe(400);
  }, 240_000);

  it.each([
    ['url-safe alphabet', 'docs/a.bin.png', 'ab-_'],
    ['missing padding', 'docs/a.png', 'YWI'],
    ['stray bits', 'docs/a.png', 'YWJ='],
    ['padding inside', 'docs/a.png', 'YQ==YWJj'],
    ['whitespace', 'docs/a.png', 'YW Jj'],
    ['an unknown extension', 'docs/a.exe', 'YWJj'],
    ['a Markdown path', 'docs/a.md', 'YWJj'],
    ['a hidden segment', 'docs/.x/a.png', 'YWJj'],
  ])('refuses %s with 400', async (_what, path, contentBase64) => {
    expect((await put(a, { path, contentBase64 })).status).toBe(400);
  });

  it('merges stale text edits on different lines, and reports the others', async () => {
    const base = 'a,1\nb,2\nc,3\n';
    const created = await put(a, { path: 'docs/table.csv', contentBase64: b64(base) });
    const theirs = await put(b, { path: 'docs/table.csv', contentBase64: b64('a,10\nb,2\nc,3\n'), sha: created.body.result.sha });
    const merged = await put(a, { path: 'docs/table.csv', contentBase64: b64('a,1\nb,2\nc,30\n'), sha: created.body.result.sha, baseSha: created.body.result.sha });
    expect(merged.status).toBe(200);
    expect(merged.body.result).toMatchObject({ merged: true, content: 'a,10\nb,2\nc,30\n', sha: gitHashObject('a,10\nb,2\nc,30\n') });
    expect(merged.body.result.identityId).toBe(created.body.result.identityId);

    const clash = await put(a, { path: 'docs/table.csv', contentBase64: b64('a,99\nb,2\nc,30\n'), sha: theirs.body.result.sha, baseSha: created.body.result.sha });
    expect(clash.status).toBe(409);
    expect(clash.body).toEqual({
      error: 'document was updated by someone else; reload and retry',
      currentSha: merged.body.result.sha,
      ours: 'a,99\nb,2\nc,30\n',
      theirs: 'a,10\nb,2\nc,30\n',
    });
  });

  it('reports a stale binary without texts', async () => {
    const created = await put(a, { path: 'docs/pic.png', contentBase64: b64(new Uint8Array([137, 80, 78, 71, 0, 255])) });
    await put(a, { path: 'docs/pic.png', contentBase64: b64(new Uint8Array([1, 2, 3])) });
    const stale = await put(a, { path: 'docs/pic.png', contentBase64: b64(new Uint8Array([4])), sha: created.body.result.sha, baseSha: created.body.result.sha });
    expect(stale.status).toBe(409);
    expect(stale.body).toMatchObject({ ours: null, theirs: null, currentSha: gitHashObject(new Uint8Array([1, 2, 3])) });
  });

  it('mirrors a blob to storage on request', async () => {
    const { data } = await a.from('document').select('git_blob_sha').eq('path', 'docs/assets/architecture-overview.png').single();
    const sha = data!.git_blob_sha as string;
    const key = `${DEMO.project}/${sha}`;
    expect((await a.storage.from('docs-blobs').createSignedUrl(key, 60)).error).not.toBeNull();
    const ensured = await call(a, 'POST', { action: 'ensure_blob', repositoryId: repo, path: 'docs/assets/architecture-overview.png', sha });
    expect(ensured.status).toBe(200);
    const signed = await a.storage.from('docs-blobs').download(key);
    expect(gitHashObject(new Uint8Array(await signed.data!.arrayBuffer()))).toBe(sha);
  });

  it('answers 422 for a Git LFS pointer and 413 with the size above the mirroring limit', async () => {
    const pointer = 'version https://git-lfs.github.com/spec/v1\noid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n';
    const made = await put(a, { path: 'docs/video.mp4', contentBase64: b64(pointer) });
    const lfs = await call(a, 'POST', { action: 'ensure_blob', repositoryId: repo, path: 'docs/video.mp4', sha: made.body.result.sha });
    expect(lfs.status).toBe(422);

    const huge = 'e'.repeat(40);
    await t.db.query(`insert into public.doc_blob (project_id, sha, size, mime) values ($1, $2, 30000000, 'video/mp4')`, [DEMO.project, huge]);
    const tooBig = await call(a, 'POST', { action: 'ensure_blob', repositoryId: repo, path: 'docs/huge.mp4', sha: huge });
    expect(tooBig).toEqual({ status: 413, body: { error: 'document attachment is too large to mirror', size: 30_000_000 } });
  });
});

describe('identities', () => {
  it('reads and downloads by identity', async () => {
    const shared = await call(a, 'GET', null, { action: 'share_identity', repositoryId: repo, path: 'docs/product/metrics.csv' });
    const id = shared.body.id;
    const doc = await call(b, 'GET', null, { identityId: id });
    expect(doc.body.document).toMatchObject({ repositoryId: repo, projectId: DEMO.project, workspaceId: DEMO.workspace, path: 'docs/product/metrics.csv', kind: 'attachment', mime: 'text/csv' });
    const { data } = await b.functions.invoke(`document?${new URLSearchParams({ identityId: id, download: '1' })}`, { method: 'GET' });
    expect(data).toBeInstanceOf(Blob);
    expect(await (data as Blob).text()).toBe(readFileSync(join(SEED_REPOS_DIR, 'vexlor-demo/demo-docs/docs/product/metrics.csv'), 'utf8'));
    expect((await call(outsider, 'GET', null, { identityId: id })).status).toBe(404);
    const welcome = await call(a, 'GET', null, { action: 'share_identity', repositoryId: repo, path: 'docs/welcome.md' });
    expect((await call(a, 'GET', null, { identityId: welcome.body.id })).body.document).toMatchObject({ kind: 'markdown', title: 'Welcome to the Demo project' });
  });
});

describe('mergeText', () => {
  it.each([
    ['x\ny\nz\n', 'X\ny\nz\n', 'x\ny\nZ\n', 'X\ny\nZ\n'],
    ['x\ny\nz\n', 'X\ny\nz\n', 'X\ny\nz\n', 'X\ny\nz\n'],
    ['x\ny\nz\n', 'X\ny\nz\n', 'x2\ny\nz\n', null],
    ['x\n', 'x\nours\n', 'x\ntheirs\n', null],
    ['x\ny\n', 'top\nx\ny\n', 'x\ny\nbottom\n', 'top\nx\ny\nbottom\n'],
    ['', 'a\n', '', 'a\n'],
  ])('merge(%j, %j, %j) is %j', (base, ours, theirs, merged) => {
    expect(mergeText(base, ours, theirs)).toBe(merged);
  });
});
