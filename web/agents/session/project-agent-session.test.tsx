// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useStartCodeSession } from '../../app/agents/managed-agent';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { workKeys } from '../../app/work/keys';
import { useProjectAgentSession } from './use-project-agent-session';

// The drawer's managed conversation against the in-process local cloud: the real `agent` function,
// its stand-in and the session's private channel, through the real client.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const ISSUE_4 = '00000000-0000-4000-8001-000000000004';
const QUESTION = 'Should I go on with this, or change the plan first?';

let cloud: LocalCloud;
let demo: CloudClient;
let queryClient: QueryClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  cloud.standins.managedAgent.stepMs = 20;
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  setSupabaseClientForTests(demo);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await demo?.removeAllChannels();
  await cloud?.close();
});
afterEach(cleanup);

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

function renderSession(projectId: string | undefined, pageContext = null as Parameters<typeof useProjectAgentSession>[2]) {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return renderHook(() => useProjectAgentSession(projectId, 'en', pageContext), { wrapper });
}

const row = async (sessionId: string) =>
  (await cloud.db.query<Record<string, unknown>>(`select model, locale, page_context, status from public.agent_session where id = $1`, [sessionId])).rows[0];

describe('the project agent session against the local cloud', () => {
  it('starts, receives the turn, continues with a reply and ends on Stop', async () => {
    const { result } = renderSession(PROJECT, { type: 'issue', label: '#4 Filter issues by label', issueId: ISSUE_4 });
    act(() => result.current.start('Plan the label filter', 'gpt-4'));
    await waitFor(() => expect(result.current.phase).toBe('awaitingInput'));
    const sessionId = result.current.sessionId!;
    // A model that is not a managed one is left out; the page context goes along.
    expect(await row(sessionId)).toMatchObject({
      model: null,
      locale: 'en',
      page_context: { type: 'issue', label: '#4 Filter issues by label', issueId: ISSUE_4 },
      status: 'awaiting_input',
    });
    const kinds = () => result.current.items.map((item) => item.kind);
    // An event sent before the channel joined comes with the catch-up sync, so the order may vary.
    expect([...kinds()].sort()).toEqual(['action', 'elicitation', 'response', 'status', 'thought', 'user']);
    expect(result.current.items.find((item) => item.kind === 'response')?.text).toBe('Local stand-in agent: you asked "Plan the label filter".');
    expect(result.current.items.find((item) => item.kind === 'elicitation')?.text).toBe(QUESTION);

    act(() => result.current.sendMessage('Start with the chips'));
    expect(result.current.phase).toBe('running');
    await waitFor(() => expect(result.current.items.filter((item) => item.kind === 'elicitation')).toHaveLength(2));
    expect(result.current.items.find((item) => item.text?.includes('Start with the chips') && item.kind === 'response')).toBeTruthy();

    act(() => result.current.interrupt());
    await waitFor(() => expect(result.current.phase).toBe('done'));
    expect(result.current.items.at(-2)).toMatchObject({ kind: 'response', text: 'Interrupted.' });
    // Every stored event was taken exactly once.
    const stored = (await cloud.db.query(`select id from public.agent_session_event where session_id = $1`, [sessionId])).rows.length;
    expect(result.current.items.filter((item) => item.kind !== 'user')).toHaveLength(stored);
    expect(await row(sessionId)).toMatchObject({ status: 'canceled' });
  });

  it('ends an instruction the stand-in fails in the error phase with the agent’s text', async () => {
    const { result } = renderSession(PROJECT);
    act(() => result.current.start('fail: no access to the repository', 'opus'));
    await waitFor(() => expect(result.current.phase).toBe('error'));
    expect(result.current.errorMessage).toBe('The agent failed: no access to the repository');
    expect(await row(result.current.sessionId!)).toMatchObject({ model: 'opus', status: 'failed' });
  });

  it('refreshes the project’s cached work when the agent reports changed work items or documents', async () => {
    const { result } = renderSession(PROJECT);
    act(() => result.current.start('Tidy up', undefined));
    await waitFor(() => expect(result.current.phase).toBe('awaitingInput'));
    const keys = [workKeys.issues(PROJECT), workKeys.issues(), workKeys.issueDetail(ISSUE_4), workKeys.entityLinks(PROJECT), workKeys.docs(PROJECT)];
    for (const key of keys) queryClient.setQueryData(key, []);
    const stale = () => keys.map((key) => queryClient.getQueryState(key)?.isInvalidated);
    const sendStatus = (status: string) =>
      cloud.db.transaction(async (tx) => {
        await tx.query(`select realtime.send($1::jsonb, 'agent-event', $2, true)`, [
          JSON.stringify({ id: `status-${status}`, kind: 'status', status }),
          `agent-session:${result.current.sessionId}`,
        ]);
      });
    await sendStatus('docs-updated');
    await waitFor(() => expect(stale()).toEqual([false, false, false, true, true]));
    expect(result.current.phase).toBe('awaitingInput');
    await sendStatus('work-updated');
    await waitFor(() => expect(stale()).toEqual([true, true, true, true, true]));
  });

  it('does nothing without a project', async () => {
    const { result } = renderSession(undefined);
    act(() => result.current.start('Anything', 'sonnet'));
    expect(result.current).toMatchObject({ phase: 'idle', items: [], sessionId: null });
  });

  it('starts a coding run with whatever model it is given', async () => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useStartCodeSession(), { wrapper });
    const repositoryId = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-app'`)).rows[0].id;
    await expect(result.current.mutateAsync({ issueId: ISSUE_4, repositoryId, locale: 'ja', model: 'gpt-x' })).rejects.toThrow('unknown model: gpt-x');
    await act(() => result.current.mutateAsync({ issueId: ISSUE_4, repositoryId, locale: 'ja', model: 'haiku' }));
    const { rows } = await cloud.db.query(`select model, locale from public.agent_session where issue_id = $1 order by created_at desc limit 1`, [ISSUE_4]);
    expect(rows[0]).toEqual({ model: 'haiku', locale: 'ja' });
    vi.restoreAllMocks();
  });
});
