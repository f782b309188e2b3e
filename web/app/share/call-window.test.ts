// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { openSharedCallWindow, type CallWindowBridge } from './call-window';

const CHANNEL = '00000000-0000-4000-8000-0000000000d0';
const CALL = 'A0000000-0000-4000-8000-000000000001';

function fakeBridge(opts: { exists?: boolean; listenFails?: boolean; createFails?: boolean; answer?: 'created' | 'failed' | 'none' } = {}) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const created: unknown[] = [];
  const focused: string[] = [];
  let timer: (() => void) | null = null;
  const bridge: CallWindowBridge = {
    exists: async () => !!opts.exists,
    focus: async (label) => void focused.push(label),
    listen: async (event, handler) => {
      if (opts.listenFails && event === 'window:creation-failed') throw new Error('no events');
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    create: async (settings) => {
      created.push(settings);
      if (opts.createFails) throw new Error('refused');
      const answer = opts.answer ?? 'created';
      if (answer === 'none') return;
      queueMicrotask(() => {
        const event = answer === 'created' ? 'window:created' : 'window:creation-failed';
        for (const h of handlers.get('window:created') ?? []) h({ label: 'other' });
        for (const h of handlers.get(event) ?? []) h({ label: (settings as { label: string }).label });
      });
    },
    setTimeout: (run) => {
      timer = run;
      return () => (timer = null);
    },
  };
  const listeners = () => [...handlers.values()].reduce((n, set) => n + set.size, 0);
  return { bridge, created, focused, listeners, fireTimer: () => timer?.() };
}

describe('openSharedCallWindow', () => {
  it('creates one window for two requests and removes its subscriptions', async () => {
    const fake = fakeBridge();
    const [a, b] = await Promise.all([openSharedCallWindow(CHANNEL, CALL, fake.bridge), openSharedCallWindow(CHANNEL, CALL.toLowerCase(), fake.bridge)]);
    expect(a).toEqual({ ok: true });
    expect(b).toEqual({ ok: true });
    expect(fake.created).toEqual([
      {
        label: `call-share-${CALL.toLowerCase()}`,
        url: `index.html#/call/${CHANNEL}?call=${CALL.toLowerCase()}`,
        title: 'Vexlor Meeting',
        width: 1080,
        height: 720,
        minWidth: 480,
        minHeight: 360,
      },
    ]);
    expect(fake.listeners()).toBe(0);
  });

  it('focuses a window that is already open', async () => {
    const fake = fakeBridge({ exists: true });
    expect(await openSharedCallWindow(CHANNEL, CALL, fake.bridge)).toEqual({ ok: true });
    expect(fake.focused).toEqual([`call-share-${CALL.toLowerCase()}`]);
    expect(fake.created).toEqual([]);
  });

  it.each<[string, Parameters<typeof fakeBridge>[0], string]>([
    ['a creation-failed event', { answer: 'failed' }, 'Call window creation failed'],
    ['a refused creation', { createFails: true }, 'Call window creation failed'],
    ['a failed subscription', { listenFails: true }, 'Call window listener failed'],
  ])('reports %s', async (_name, opts, error) => {
    const fake = fakeBridge(opts);
    expect(await openSharedCallWindow(CHANNEL, CALL, fake.bridge)).toEqual({ ok: false, error });
    expect(fake.listeners()).toBe(0);
  });

  it('times out when no answer comes, then allows a new opening', async () => {
    const fake = fakeBridge({ answer: 'none' });
    const pending = openSharedCallWindow(CHANNEL, CALL, fake.bridge);
    await new Promise((r) => setTimeout(r, 0));
    fake.fireTimer();
    expect(await pending).toEqual({ ok: false, error: 'Call window creation timed out' });
    expect(fake.listeners()).toBe(0);
    const again = fakeBridge();
    expect(await openSharedCallWindow(CHANNEL, CALL, again.bridge)).toEqual({ ok: true });
  });

  it('refuses ids that are not UUIDs', async () => {
    const fake = fakeBridge();
    expect(await openSharedCallWindow('general', CALL, fake.bridge)).toEqual({ ok: false, error: 'Invalid call' });
    expect(await openSharedCallWindow(CHANNEL, 'c1', fake.bridge)).toEqual({ ok: false, error: 'Invalid call' });
    expect(fake.created).toEqual([]);
  });
});
