import { act, renderHook } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cursorColor, openCursorChannel, parseCursorPayload, useCanvasCursors, type CursorMessage } from './cursors';

// Cursor payload rules, the colour, the 50 ms throttle of a sender and the 5 s expiry of peers, on
// fake timers. (Delivery over the real realtime is in live.test.ts.)

afterEach(() => {
  vi.useRealTimers();
});

/** A client whose one channel records what is sent; subscribing answers SUBSCRIBED. */
function recordingClient() {
  const sent: Array<Record<string, unknown>> = [];
  const channel = {
    topic: 'realtime:canvas-cursor:d:0',
    on: () => channel,
    subscribe: (cb: (s: string) => void) => {
      cb('SUBSCRIBED');
      return channel;
    },
    send: async (message: { payload: Record<string, unknown> }) => {
      sent.push(message.payload);
      return 'ok';
    },
  };
  const client = {
    auth: { getSession: async () => ({ data: { session: { access_token: 't', user: { id: 'user-1', user_metadata: { name: '  Ada  ' } } } } }) },
    realtime: { setAuth: async () => undefined },
    channel: () => channel,
    removeChannel: async () => 'ok',
  } as unknown as SupabaseClient;
  return { client, sent };
}

describe('payloads', () => {
  it.each([
    [{ clientId: 'c', userId: 'u', x: 10_000_000, y: -10_000_000, name: 'A' }, { kind: 'move', clientId: 'c', userId: 'u', x: 10_000_000, y: -10_000_000, name: 'A' }],
    [{ clientId: 'c', userId: 'u', x: 10_000_001, y: 0 }, null],
    [{ clientId: 'c'.repeat(201), userId: 'u', x: 0, y: 0 }, null],
    [{ clientId: 'c', userId: '', x: 0, y: 0 }, null],
    [{ clientId: 'c', userId: 'u', x: Number.NaN, y: 0 }, null],
    [{ clientId: 'c', userId: 'u', x: 1, y: 2, name: 7 }, { kind: 'move', clientId: 'c', userId: 'u', x: 1, y: 2, name: '' }],
    [{ clientId: 'c', userId: 'u', x: 1, y: 2, name: 'n'.repeat(60) }, { kind: 'move', clientId: 'c', userId: 'u', x: 1, y: 2, name: 'n'.repeat(40) }],
    [{ clientId: 'c', userId: 'u', left: true }, { kind: 'leave', clientId: 'c', userId: 'u' }],
    [[1, 2], null],
  ])('reads %j', (payload, expected) => {
    expect(parseCursorPayload(payload)).toEqual(expected);
  });

  it('gives one user one colour from the 31-multiplier hash', () => {
    expect(cursorColor('')).toBe('hsl(0, 72%, 48%)');
    expect(cursorColor('a')).toBe('hsl(97, 72%, 48%)');
    // Past 32 bits the hash wraps as an unsigned number.
    const long = 'z'.repeat(40);
    let h = 0;
    for (const ch of long) h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    expect(cursorColor(long)).toBe(`hsl(${h % 360}, 72%, 48%)`);
  });
});

describe('sending', () => {
  it('sends about 20 moves for a second of continuous movement, the last at the final position', async () => {
    vi.useFakeTimers();
    const { client, sent } = recordingClient();
    const channel = await openCursorChannel('d', 0, () => undefined, client);
    for (let ms = 0; ms < 1000; ms += 5) {
      channel.publish({ x: ms, y: -ms });
      await vi.advanceTimersByTimeAsync(5);
    }
    channel.publish({ x: 999, y: -999 });
    await vi.advanceTimersByTimeAsync(200);
    expect(sent.length).toBeGreaterThanOrEqual(20);
    expect(sent.length).toBeLessThanOrEqual(22);
    expect(sent.at(-1)).toMatchObject({ x: 999, y: -999, userId: 'user-1', name: 'Ada' });
    channel.publish(null);
    expect(sent.at(-1)).toMatchObject({ left: true, userId: 'user-1' });
    channel.close();
    channel.publish({ x: 1, y: 1 });
    expect(sent.at(-1)).toMatchObject({ left: true });
  });

  it('cancels a pending move when leaving', async () => {
    vi.useFakeTimers();
    const { client, sent } = recordingClient();
    const channel = await openCursorChannel('d', 0, () => undefined, client);
    channel.publish({ x: 1, y: 1 });
    channel.publish({ x: 2, y: 2 });
    channel.publish(null);
    await vi.advanceTimersByTimeAsync(100);
    expect(sent.map((p) => (p.left ? 'leave' : p.x))).toEqual([1, 'leave']);
  });
});

describe('useCanvasCursors', () => {
  it('keeps peers sorted by client id, drops a leave at once and a silent peer after 5 to 6 s', async () => {
    vi.useFakeTimers();
    let deliver!: (m: CursorMessage) => void;
    const closes: string[] = [];
    const open = vi.fn(async (docId: string, _generation: number, onCursor: (m: CursorMessage) => void) => {
      deliver = onCursor;
      return { publish: () => undefined, close: () => void closes.push(docId) };
    });
    const { result, rerender, unmount } = renderHook(({ target }) => useCanvasCursors(target, open as never), { initialProps: { target: { docId: 'd', generation: 0 } as { docId: string; generation: number } | null } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => {
      deliver({ kind: 'move', clientId: 'b', userId: 'u2', name: 'B', x: 1, y: 1 });
      deliver({ kind: 'move', clientId: 'a', userId: 'u1', name: 'A', x: 2, y: 2 });
    });
    expect(result.current.peers.map((p) => p.clientId)).toEqual(['a', 'b']);
    act(() => deliver({ kind: 'leave', clientId: 'a', userId: 'u1' }));
    expect(result.current.peers.map((p) => p.clientId)).toEqual(['b']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(result.current.peers.map((p) => p.clientId)).toEqual(['b']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(result.current.peers).toEqual([]);
    act(() => deliver({ kind: 'move', clientId: 'c', userId: 'u3', name: '', x: 0, y: 0 }));
    rerender({ target: { docId: 'e', generation: 0 } });
    expect(result.current.peers).toEqual([]);
    expect(closes).toEqual(['d']);
    unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(closes).toEqual(['d', 'e']);
  });
});
