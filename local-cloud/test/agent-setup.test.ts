import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// `work-item` `setupAgent` as the local cloud answers it: a recorded setup pull request per
// repository and workflow agent (opened once, reused afterwards), connection pages for the other
// agents, and the refusals of unknown agents and repositories the caller cannot see.

let t: TestCloud;
let a: SupabaseClient;
let outsider: SupabaseClient;
let appRepo: string;
let docsRepo: string;

type Answer = { status: number; result?: any; error?: string };

async function setup(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('work-item', { body: { action: 'setupAgent', ...body } });
  if (!error) return { status: 200, result: (data as { result: unknown }).result };
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

const records = async () =>
  (await t.db.query<{ n: number }>(`select count(*)::int as n from private.agent_setup_pull_request`)).rows[0].n;

async function page(address: string): Promise<{ status: number; text: string; csp: string | null }> {
  const response = await t.cloud.fetch(address);
  return { status: response.status, text: await response.text(), csp: response.headers.get('content-security-policy') };
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'setup-stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  const repos = (await t.db.query<{ id: string; name: string }>(`select id, name from public.repository`)).rows;
  appRepo = repos.find((repo) => repo.name === 'demo-app')!.id;
  docsRepo = repos.find((repo) => repo.name === 'demo-docs')!.id;
}, 180_000);
afterAll(() => t.close());

describe('setupAgent for a workflow agent', () => {
  it('opens a pull request the first time and reuses it afterwards, per repository', async () => {
    const highest = (await t.db.query<{ n: number }>(
      `select coalesce(max(number), 0)::int as n from (select number from public.issue where repository_id = $1
         union all select number from public.pull_request where repository_id = $1) x`, [appRepo])).rows[0].n;
    const first = await setup(a, { repositoryId: appRepo, agentKey: 'claude' });
    expect(first.status).toBe(200);
    expect(first.result).toMatchObject({ kind: 'workflow_file', created: true, prNumber: highest + 1 });
    expect(first.result.prUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/agent-setup\/v1\/pull\?/);

    const again = await setup(a, { repositoryId: appRepo, agentKey: 'claude' });
    expect(again.result).toEqual({ ...first.result, created: false });

    const other = await setup(a, { repositoryId: docsRepo, agentKey: 'claude' });
    expect(other.result).toMatchObject({ kind: 'workflow_file', created: true });

    const shown = await page(first.result.prUrl);
    expect(shown.status).toBe(200);
    expect(shown.text).toContain('No pull request was opened');
    expect(shown.text).toContain('demo-app');
    expect(shown.csp).toContain("default-src 'none'");
  });

  it('agrees on one pull request when two setups of a repository run at once', async () => {
    const repo = (await t.db.query<{ id: string }>(
      `insert into public.repository (workspace_id, project_id, name, default_branch)
       select workspace_id, project_id, 'setup-race', 'main' from public.repository where id = $1 returning id`, [appRepo])).rows[0].id;
    const answers = await Promise.all([1, 2, 3].map(() => setup(a, { repositoryId: repo, agentKey: 'claude' })));
    expect(answers.map((x) => x.status)).toEqual([200, 200, 200]);
    expect(answers.filter((x) => x.result.created)).toHaveLength(1);
    expect(new Set(answers.map((x) => x.result.prNumber)).size).toBe(1);
  });
});

describe('setupAgent for a connector agent', () => {
  it.each(['copilot', 'codex', 'cursor', 'devin'])('%s answers a connection page', async (agentKey) => {
    const before = await records();
    const answer = await setup(a, { repositoryId: appRepo, agentKey });
    expect(answer.status).toBe(200);
    expect(Object.keys(answer.result).sort()).toEqual(['connectUrl', 'kind']);
    expect(answer.result.kind).toBe('connect');
    const shown = await page(answer.result.connectUrl);
    expect(shown.status).toBe(200);
    expect(shown.text).toContain('No pull request was opened');
    expect(await records()).toBe(before);
  });
});

describe('setupAgent refusals', () => {
  it.each([
    ['an unknown agent', () => ({ repositoryId: appRepo, agentKey: 'gemini' }), 400, 'unknown agentKey: gemini'],
    ['the managed agent', () => ({ repositoryId: appRepo, agentKey: 'managed' }), 400, 'unknown agentKey: managed'],
    ['no agent', () => ({ repositoryId: appRepo }), 400, 'agentKey is required'],
    ['an inherited property name', () => ({ repositoryId: appRepo, agentKey: 'constructor' }), 400, 'unknown agentKey: constructor'],
    ['a repository id that is no UUID', () => ({ repositoryId: "x' or 1=1", agentKey: 'claude' }), 400, 'repositoryId must be a UUID'],
    ['no repository', () => ({ agentKey: 'claude' }), 400, 'repositoryId is required'],
    ['a repository that does not exist', () => ({ repositoryId: '00000000-0000-4000-8000-00000000ffff', agentKey: 'claude' }), 403,
      'you do not have access to this repository'],
  ])('refuses %s', async (_name, body, status, error) => {
    const before = await records();
    expect(await setup(a, body())).toEqual({ status, error });
    expect(await records()).toBe(before);
  });

  it('refuses a repository the caller cannot see, for every kind of agent', async () => {
    const before = await records();
    for (const agentKey of ['claude', 'copilot']) {
      expect(await setup(outsider, { repositoryId: appRepo, agentKey })).toEqual({
        status: 403,
        error: 'you do not have access to this repository',
      });
    }
    expect(await records()).toBe(before);
  });
});

describe('the stand-in pages', () => {
  it('escape what the address carries and serve nothing else', async () => {
    const base = `${t.cloud.settings.publicUrl}/agent-setup/v1`;
    const shown = await page(`${base}/pull?agent=claude&repository=${encodeURIComponent('<script>x</script>')}&number=1`);
    expect(shown.text).not.toContain('<script>');
    expect(shown.text).toContain('&lt;script&gt;');
    expect((await page(`${base}/other`)).text).not.toContain("No pull request was opened");
    expect((await t.cloud.fetch(`${base}/pull`, { method: 'POST' })).status).toBe(405);
  });
});
