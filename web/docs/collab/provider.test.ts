// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { CONTENT_TEXT, encodeBase64, PERSISTED_ORIGIN, type UpdateMetadata } from './codecs';
import { parseOpenResult, registerWarmDocSession, relocationDecision, takeWarmDocSession } from './durable';
import { HealthTracker, type ChannelHealth } from './health';
import { Awareness, DocCollabProvider } from './provider';
import { peersFromPresence } from './use-doc-collab';

function setup(authoritative = true) {
  const doc = new Y.Doc();
  const awareness = new Awareness(doc);
  const sent: Array<{ event: string; payload: Record<string, unknown> }> = [];
  const local: Uint8Array[] = [];
  const edits = { count: 0 };
  const provider = new DocCollabProvider({
    doc,
    awareness,
    clientKey: 'me',
    authoritative,
    send: (event, payload) => sent.push({ event, payload }),
    onLocalUpdate: (u) => local.push(u),
    onLocalEdit: () => edits.count++,
  });
  return { doc, awareness, sent, local, provider, edits };
}

describe('DocCollabProvider', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('merges a burst of edits into one update after 80 ms and sends no document update when authoritative', () => {
    const { doc, sent, local } = setup();
    const text = doc.getText(CONTENT_TEXT);
    text.insert(0, 'a');
    text.insert(1, 'b');
    vi.advanceTimersByTime(79);
    expect(local).toHaveLength(0);
    text.insert(2, 'c');
    vi.advanceTimersByTime(1);
    expect(local).toHaveLength(1);
    const replica = new Y.Doc();
    Y.applyUpdate(replica, local[0]);
    expect(replica.getText(CONTENT_TEXT).toString()).toBe('abc');
    expect(sent.filter((m) => m.event === 'yjs-update')).toHaveLength(0);
  });

  it('tells of a local edit at once, before its burst is handed on', () => {
    const { doc, local, provider, edits } = setup();
    doc.getText(CONTENT_TEXT).insert(0, 'a');
    expect(edits.count).toBe(1);
    expect(local).toHaveLength(0);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(doc), PERSISTED_ORIGIN);
    provider.receive('yjs-update', { data: encodeBase64(Y.encodeStateAsUpdate(new Y.Doc())) });
    expect(edits.count).toBe(1);
  });

  it('broadcasts the merged batch when not authoritative', () => {
    const { doc, sent } = setup(false);
    doc.getText(CONTENT_TEXT).insert(0, 'x');
    vi.advanceTimersByTime(80);
    expect(sent.filter((m) => m.event === 'yjs-update')).toHaveLength(1);
  });

  it('never batches persisted state or what it applied itself', () => {
    const { doc, local, provider } = setup();
    const other = new Y.Doc();
    other.getText(CONTENT_TEXT).insert(0, 'persisted');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other), PERSISTED_ORIGIN);
    other.getText(CONTENT_TEXT).insert(0, 'remote ');
    provider.receive('yjs-update', { data: encodeBase64(Y.encodeStateAsUpdate(other)) });
    vi.advanceTimersByTime(200);
    expect(local).toHaveLength(0);
    expect(doc.getText(CONTENT_TEXT).toString()).toBe('remote persisted');
  });

  it.each([
    ['its own client key', { clientKey: 'me', data: 'AAA=' }],
    ['no data', { clientKey: 'other' }],
    ['empty data', { clientKey: 'other', data: '' }],
    ['undecodable base64', { clientKey: 'other', data: '%%%' }],
    ['no payload', null],
  ])('ignores a payload with %s', (_name, payload) => {
    const { doc, provider } = setup();
    const before = Y.encodeStateAsUpdate(doc);
    provider.receive('yjs-update', payload);
    provider.receive('yjs-awareness', payload);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });

  it('sends awareness changes of the changed clients only and applies those of others', () => {
    const a = setup();
    const b = setup();
    a.awareness.setLocalStateField('user', { name: 'Ann', color: '#f00' });
    const msg = a.sent.find((m) => m.event === 'yjs-awareness')!;
    expect(msg.payload.clientKey).toBe('me');
    b.provider.receive('yjs-awareness', { ...msg.payload, clientKey: 'ann' });
    expect(b.awareness.getStates().get(a.doc.clientID)).toEqual({ user: { name: 'Ann', color: '#f00' } });
    // What it applied is not echoed back.
    expect(b.sent.some((m) => m.event === 'yjs-awareness' && m.payload.data === msg.payload.data)).toBe(false);
  });

  it('delivers the edits still in the batch when destroyed, then stops', () => {
    const { doc, awareness, local, provider } = setup();
    awareness.setLocalStateField('user', { name: 'A', color: 'red' });
    doc.getText(CONTENT_TEXT).insert(0, 'last words');
    provider.destroy();
    expect(local).toHaveLength(1);
    expect(awareness.getLocalState()).toBeNull();
    doc.getText(CONTENT_TEXT).insert(0, 'after');
    vi.advanceTimersByTime(200);
    expect(local).toHaveLength(1);
  });
});

describe('channel health', () => {
  it('counts a reconnect only for a channel that had failed', () => {
    const seen: ChannelHealth[] = [];
    const t = new HealthTracker(['presence', 'durable'], (h) => seen.push(h));
    t.update('presence', 'SUBSCRIBED');
    expect(t.health).toEqual({ healthy: false, failed: false, reconnects: 0 });
    t.update('durable', 'SUBSCRIBED');
    expect(t.health).toEqual({ healthy: true, failed: false, reconnects: 0 });
    t.update('durable', 'SUBSCRIBED');
    t.update('durable', 'CHANNEL_ERROR');
    t.update('presence', 'TIMED_OUT');
    expect(t.health).toEqual({ healthy: false, failed: true, reconnects: 0 });
    t.update('durable', 'SUBSCRIBED');
    t.update('presence', 'SUBSCRIBED');
    expect(t.health).toEqual({ healthy: true, failed: false, reconnects: 2 });
    expect(t.update('presence', 'JOINING')).toBe(false);
    expect(seen.map((h) => h.reconnects)).toEqual([0, 0, 1, 2]);
  });
});

describe('relocationDecision', () => {
  const m = (clientPath: string, pathEpoch: number): UpdateMetadata => ({ clientPath, pathEpoch });
  it.each([
    ['older epoch, other path', m('docs/a.md', 3), m('docs/b.md', 2), false, 'ignore'],
    ['older epoch, same path', m('docs/a.md', 3), m('docs/a.md', 2), true, 'ignore'],
    ['other path', m('docs/a.md', 3), m('docs/b.md', 4), true, 'relocate'],
    ['unknown epoch, other path', null, m('docs/b.md', 0), true, 'relocate'],
    ['newer epoch, unsent changes', m('docs/a.md', 3), m('docs/a.md', 4), false, 'recover'],
    ['newer epoch, all sent', m('docs/a.md', 3), m('docs/a.md', 4), true, 'advance'],
    ['same epoch', m('docs/a.md', 3), m('docs/a.md', 3), false, 'advance'],
    ['unknown epoch', null, m('docs/a.md', 5), false, 'advance'],
  ] as const)('%s', (_name, known, incoming, canRelocate, expected) => {
    expect(relocationDecision('docs/a.md', known, incoming, canRelocate)).toBe(expected);
  });
});

describe('open answers', () => {
  const good = { id: 'd1', path: 'docs/a.md', pathEpoch: 2, state: '\\x00', updates: ['\\x0000'], deletedAt: null };
  it.each([
    [{ ...good, pathEpoch: 2 ** 53 }, 'Invalid document path epoch'],
    [{ ...good, pathEpoch: -1 }, 'Invalid document path epoch'],
    [{ ...good, id: '' }, 'Invalid document open response: id'],
    [{ ...good, path: 3 }, 'Invalid document open response: path'],
    [{ ...good, updates: 'x' }, 'Invalid document open response: updates'],
    [{ ...good, updates: ['00'] }, 'Invalid document open response: update'],
    [{ ...good, state: '\\x0' }, 'Invalid document open response: state'],
    [{ ...good, deletedAt: 5 }, 'Invalid document open response: deletedAt'],
    [null, 'Invalid document open response'],
  ])('refuses %j', (value, message) => {
    expect(() => parseOpenResult(value)).toThrow(message);
  });
  it('decodes a good answer', () => {
    expect(parseOpenResult(good)).toEqual({ ...good, state: new Uint8Array([0]), updates: [new Uint8Array([0, 0])] });
  });
});

describe('warm hand-off', () => {
  it('hands a live view session over once, keeps an unmounted one for 30 s', () => {
    let now = 1000;
    const clock = () => now;
    const off = registerWarmDocSession('k1', () => 'doc-1', clock);
    expect(takeWarmDocSession('k1', clock)).toEqual({ docId: 'doc-1' });
    expect(takeWarmDocSession('k1', clock)).toBeNull();
    off();
    expect(takeWarmDocSession('k1', clock)).toBeNull();

    const off2 = registerWarmDocSession('k2', () => 'doc-2', clock);
    off2();
    now += 29_999;
    expect(takeWarmDocSession('k2', clock)).toEqual({ docId: 'doc-2' });
    expect(takeWarmDocSession('k2', clock)).toBeNull();
    registerWarmDocSession('k3', () => 'doc-3', clock)();
    now += 30_000;
    expect(takeWarmDocSession('k3', clock)).toBeNull();
  });
});

describe('peers', () => {
  it('drops oneself and malformed entries, sorts by name', () => {
    expect(peersFromPresence({
      me: [{ name: 'Me', color: 'c', editing: true }],
      b: [{ name: 'bob', color: 'c', editing: false }, { name: 'zzz', color: 'x', editing: true }],
      a: [{ name: 'Ann', color: 'c', editing: true }],
      bad: [{ name: 'X', color: 1, editing: true }],
      bad2: [{ name: 'Y', color: 'c', editing: 'yes' }],
    }, 'me')).toEqual([
      { key: 'a', name: 'Ann', color: 'c', editing: true },
      { key: 'b', name: 'bob', color: 'c', editing: false },
    ]);
  });
});

describe('remote carets', () => {
  it('turns the other editors\' relative heads into indexes, skipping malformed and foreign ones', async () => {
    const { remoteCarets } = await import('./use-doc-collab');
    const mine = new Y.Doc();
    const awareness = new Awareness(mine);
    mine.getText(CONTENT_TEXT).insert(0, 'hello world');
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(mine));
    const head = Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(other.getText(CONTENT_TEXT), 6));
    const states = awareness.getStates();
    states.set(5, { user: { name: 'Eve', color: '#0f0', image: '' }, cursor: { head } });
    states.set(3, { user: { name: 'Dan', color: '#00f', image: 'https://x/a.png' }, cursor: { head } });
    states.set(7, { user: { name: 'NoColor' }, cursor: { head } });
    states.set(8, { user: { name: 'Bad', color: 'c' }, cursor: { head: { type: 42 } } });
    states.set(mine.clientID, { user: { name: 'Me', color: 'c' }, cursor: { head } });
    expect(remoteCarets({ doc: mine, awareness })).toEqual([
      { clientId: 3, name: 'Dan', color: '#00f', image: 'https://x/a.png', head: 6 },
      { clientId: 5, name: 'Eve', color: '#0f0', head: 6 },
    ]);
    // The text before the caret grows: the caret moves with it.
    mine.getText(CONTENT_TEXT).insert(0, '>> ');
    expect(remoteCarets({ doc: mine, awareness }).map((c) => c.head)).toEqual([9, 9]);
  });
});
