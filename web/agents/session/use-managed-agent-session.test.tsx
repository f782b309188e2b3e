import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudClient } from '../../app/cloud/client';
import type { AgentSessionApi, AgentSessionSync, ManagedAgentEvent } from './managed-session';
import { useManagedAgentSession } from './use-managed-agent-session';

// The session hook against a scripted back end and a channel the test drives: the timers are fake,
// so the watchdog's 15 s ticks are stepped through exactly.

type Handler = (message: { payload?: unknown }) => void;

function fakeClient() {
  const channels: Array<{ topic: string; options: unknown; handler: Handler | null; subscribed: boolean; removed: boolean; status?: (status: string) => void }> = [];
  const setAuth = vi.fn(async () => {});
  const client = {
    auth: { getSession: async () => ({ data: { session: { access_token: 'token-1' } } }) },
    realtime: { setAuth },
    channel(topic: string, options: unknown) {
      const entry = { topic, options, handler: null as Handler | null, subscribed: false, removed: false };
      channels.push(entry);
      const channel = {
        on(_type: string, _filter: unknown, handler: Handler) {
          entry.handler = handler;
          return channel;
        },
        subscribe(callback: (status: string) => void) {
          entry.subscribed = true;
          (entry as { status?: (status: string) => void }).status = callback;
          return channel;
        },
        entry,
      };
      return channel;
    },
    async removeChannel(channel: { entry: { removed: boolean } }) {
      channel.entry.removed = true;
      return 'ok';
    },
  };
  return { client: client as unknown as CloudClient, channels, setAuth };
}

function fakeApi(syncAnswers: AgentSessionSync[] = []) {
  let session = 0;
  const api = {
    start: vi.fn(async () => {
      session += 1;
      return { sessionId: `s${session}`, channelTopic: `agent-session:s${session}` };
    }),
    sendMessage: vi.fn(async () => ({})),
    interrupt: vi.fn(async () => ({})),
    sync: vi.fn(async () => syncAnswers.shift() ?? { events: [], status: 'running' }),
  } satisfies AgentSessionApi;
  return api;
}

let fake: ReturnType<typeof fakeClient>;

beforeEach(() => {
  vi.useFakeTimers();
  fake = fakeClient();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function render(api: AgentSessionApi, onEvent = vi.fn(), enabled = true) {
  const hook = renderHook(() => useManagedAgentSession({ api, enabled, onEvent, client: () => fake.client }));
  return { hook, onEvent };
}

/** Lets the pending promises of the hook settle without moving the clock. */
const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });

async function started(api: AgentSessionApi, onEvent = vi.fn()) {
  const rendered = render(api, onEvent);
  act(() => rendered.hook.result.current.start('Plan the sprint', 'haiku'));
  await settle();
  return rendered;
}

const deliver = (event: ManagedAgentEvent, channel = fake.channels.at(-1)!) => act(() => channel.handler!({ payload: event }));

describe('managed agent session', () => {
  it('subscribes privately after handing over the token, then syncs once without a relay', async () => {
    const api = fakeApi();
    const { hook } = await started(api);
    expect(api.start).toHaveBeenCalledWith('Plan the sprint', 'haiku');
    expect(fake.channels).toHaveLength(1);
    expect(fake.channels[0]).toMatchObject({ topic: 'agent-session:s1', options: { config: { private: true } }, subscribed: true });
    expect(fake.setAuth).toHaveBeenCalledWith('token-1');
    expect(api.sync).toHaveBeenCalledTimes(1);
    expect(api.sync).toHaveBeenCalledWith('s1', false);
    expect(hook.result.current).toMatchObject({ phase: 'running', sessionId: 's1', errorMessage: null });
    expect(hook.result.current.items).toEqual([expect.objectContaining({ kind: 'user', text: 'Plan the sprint' })]);
  });

  it('catches up once the channel has joined, since events may have gone out before', async () => {
    const missed = { id: 'early', kind: 'status', status: 'running' };
    const api = fakeApi([{ events: [], status: 'running' }, { events: [missed], status: 'running' }]);
    const { hook } = await started(api);
    act(() => fake.channels[0].status!('SUBSCRIBED'));
    await settle();
    expect(api.sync.mock.calls).toEqual([['s1', false], ['s1', false]]);
    expect(hook.result.current.items.at(-1)).toEqual(missed);
    act(() => fake.channels[0].status!('CHANNEL_ERROR'));
    expect(console.error).toHaveBeenCalledWith('[hooks/agent-session] channel failed:', 'CHANNEL_ERROR', undefined);
    expect(api.sync).toHaveBeenCalledTimes(2);
  });

  it('takes an event repeated by the channel and by a sync once, and calls onEvent once', async () => {
    const thought = { id: 'e1', kind: 'thought', text: 'Reading' };
    const api = fakeApi([{ events: [thought, { id: 'e2', kind: 'action', toolName: 'read' }], status: 'running' }]);
    const { hook, onEvent } = render(api);
    act(() => hook.result.current.start('Go', undefined));
    // The channel is open before the first sync answers: the same event arrives both ways.
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
    await settle();
    deliver(thought);
    deliver({ id: 'e2', kind: 'action', toolName: 'read' });
    deliver({ kind: 'thought', text: 'no id' });
    deliver({ kind: 'thought', text: 'no id' });
    expect(hook.result.current.items.map((item) => item.id ?? item.text)).toEqual([expect.any(String), 'e1', 'e2', 'no id', 'no id']);
    expect(onEvent).toHaveBeenCalledTimes(4);
  });

  it.each([
    ['an elicitation', [{ kind: 'elicitation', text: 'Which one?' }], 'awaitingInput', null],
    ['a terminated status', [{ kind: 'status', status: 'terminated' }], 'done', null],
    ['another status keeps the phase', [{ kind: 'elicitation', text: '?' }, { kind: 'status', status: 'docs-updated' }], 'awaitingInput', null],
    ['an error, which a later reply does not undo', [{ kind: 'error', text: 'Boom' }, { kind: 'response', text: 'late' }], 'error', 'Boom'],
    ['running after a question', [{ kind: 'elicitation', text: '?' }, { kind: 'status', status: 'running' }], 'running', null],
  ] as const)('phase after %s', async (_label, events, phase, error) => {
    const { hook } = await started(fakeApi());
    for (const event of events) deliver(event);
    expect(hook.result.current.phase).toBe(phase);
    expect(hook.result.current.errorMessage).toBe(error);
  });

  it('keeps the error phase when a later sync says the session terminated', async () => {
    const api = fakeApi([{ events: [], status: 'running' }, { events: [{ id: 'x', kind: 'error', text: 'Agent crashed' }], status: 'terminated' }]);
    const { hook } = await started(api);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(api.sync).toHaveBeenLastCalledWith('s1', true);
    expect(hook.result.current.phase).toBe('error');
    expect(hook.result.current.errorMessage).toBe('Agent crashed');
  });

  it('syncs with a relay at the first tick after 15 s of silence, never while events keep coming or input is awaited', async () => {
    const api = fakeApi();
    const { hook } = await started(api);
    // The last event at 6 s: the tick at 15 s sees 9 s of silence, the tick at 30 s sees 24 s.
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    deliver({ id: 'a', kind: 'thought', text: 't' });
    await act(async () => vi.advanceTimersByTimeAsync(9_000));
    expect(api.sync).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(api.sync).toHaveBeenCalledTimes(2);
    expect(api.sync).toHaveBeenLastCalledWith('s1', true);

    // An event every 10 s keeps it quiet.
    for (let i = 0; i < 6; i++) {
      await act(async () => vi.advanceTimersByTimeAsync(10_000));
      deliver({ id: `b${i}`, kind: 'action', toolName: 'read' });
    }
    expect(api.sync).toHaveBeenCalledTimes(2);

    deliver({ id: 'q', kind: 'elicitation', text: 'Which?' });
    expect(hook.result.current.phase).toBe('awaitingInput');
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(api.sync).toHaveBeenCalledTimes(2);
  });

  it('returns to running as soon as the user answers a question, and reports a failed send', async () => {
    const api = fakeApi();
    const { hook } = await started(api);
    deliver({ id: 'q', kind: 'elicitation', text: 'Which?' });
    api.sendMessage.mockRejectedValueOnce(new Error('Edge Function returned a non-2xx status code (the session has ended)'));
    act(() => hook.result.current.sendMessage('The first'));
    expect(hook.result.current.phase).toBe('running');
    expect(api.sendMessage).toHaveBeenCalledWith('s1', 'The first');
    await settle();
    expect(hook.result.current.errorMessage).toBe('Edge Function returned a non-2xx status code (the session has ended)');
    expect(hook.result.current.phase).toBe('running');
    expect(hook.result.current.items.at(-1)).toMatchObject({ kind: 'user', text: 'The first' });
  });

  it('a new start forgets the old session: its channel is removed and its late events are dropped', async () => {
    const api = fakeApi();
    const { hook } = await started(api);
    const first = fake.channels[0];
    act(() => hook.result.current.start('Second', null));
    await settle();
    expect(first.removed).toBe(true);
    act(() => first.handler!({ payload: { id: 'old', kind: 'response', text: 'old' } }));
    expect(hook.result.current.sessionId).toBe('s2');
    expect(hook.result.current.items.map((item) => item.text)).toEqual(['Second']);
  });

  it('a failed start logs, shows the message and ends in error', async () => {
    const api = fakeApi();
    api.start.mockRejectedValueOnce(new Error('project is not selected'));
    const { hook } = await started(api);
    expect(hook.result.current).toMatchObject({ phase: 'error', errorMessage: 'project is not selected' });
    expect(console.error).toHaveBeenCalledWith('[hooks/agent-session] start failed:', expect.any(Error));
    expect(fake.channels).toHaveLength(0);
  });

  it('does nothing at all when not enabled, and removes its channel on unmount', async () => {
    const api = fakeApi();
    const off = render(api, vi.fn(), false);
    act(() => off.hook.result.current.start('x'));
    await settle();
    expect(api.start).not.toHaveBeenCalled();
    expect(off.hook.result.current.phase).toBe('idle');
    off.hook.unmount();

    const { hook } = await started(api);
    hook.unmount();
    expect(fake.channels.at(-1)!.removed).toBe(true);
  });
});
