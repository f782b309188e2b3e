// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  attachmentPath,
  defaultNotifyPref,
  focusStatus,
  formatBytes,
  groupReactions,
  likeContains,
  mergeFocusedWindow,
  messageFromRow,
  parseShareReference,
  safeAttachmentName,
  type Message,
} from './records';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

function message(id: string, createdAt: string, body = id): Message {
  return {
    id, channelId: 'c', authorId: 'u', body, threadRootId: null, alsoSentToChannel: false, edited: false,
    createdAt, updatedAt: createdAt, author: null, attachments: [],
  };
}

describe('attachment names and sizes', () => {
  it.each([
    ['résumé (v2).pdf', 'r_sum___v2_.pdf'],
    ['', 'file'],
    ['plain-name_1.txt', 'plain-name_1.txt'],
    ['../../etc/passwd', '.._.._etc_passwd'],
    ['日本.png', '__.png'],
  ])('%j is stored as %j', (name, safe) => {
    expect(safeAttachmentName(name)).toBe(safe);
  });

  it('joins channel, user, uuid and safe name', () => {
    expect(attachmentPath('ch', 'me', 'u1', 'a b.txt')).toBe('ch/me/u1/a_b.txt');
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [3_145_728, '3.0 MB'],
  ])('%d bytes read %s', (n, label) => {
    expect(formatBytes(n)).toBe(label);
  });
});

describe('parseShareReference', () => {
  const ref = (target: Record<string, unknown>, version: unknown = 1) => ({ version, target });
  it.each([
    ['version 2', ref({ kind: 'issue', id: UUID }, 2)],
    ['version "1"', ref({ kind: 'issue', id: UUID }, '1')],
    ['an unknown kind', ref({ kind: 'ticket', id: UUID })],
    ['a non-UUID id', ref({ kind: 'issue', id: 'ISSUE-1' })],
    ['a UUID with braces', ref({ kind: 'issue', id: `{${UUID}}` })],
    ['openThread false', ref({ kind: 'message', id: UUID, openThread: false })],
    ['an extra key', ref({ kind: 'channel', id: UUID, extra: 1 })],
    ['a key of another kind', ref({ kind: 'issue', id: UUID, openThread: true })],
    ['a comment id that is no UUID', ref({ kind: 'issue', id: UUID, commentId: 'c1' })],
    ['an empty anchor', ref({ kind: 'document', id: UUID, anchor: '' })],
    ['an anchor of 257 characters', ref({ kind: 'document', id: UUID, anchor: 'a'.repeat(257) })],
    ['an anchor with NUL', ref({ kind: 'document', id: UUID, anchor: 'a\0b' })],
    ['board false', ref({ kind: 'project', id: UUID, board: false })],
    ['an array', [ref({ kind: 'issue', id: UUID })]],
    ['a target array', { version: 1, target: [] }],
    ['null', null],
  ])('rejects %s', (_label, value) => {
    expect(parseShareReference(value)).toBeNull();
  });

  it.each([
    [ref({ kind: 'issue', id: UUID.toUpperCase(), commentId: UUID }), { kind: 'issue', id: UUID.toUpperCase(), commentId: UUID }],
    [ref({ kind: 'message', id: UUID, openThread: true }), { kind: 'message', id: UUID, openThread: true }],
    [ref({ kind: 'document', id: UUID, anchor: 'x'.repeat(256) }), { kind: 'document', id: UUID, anchor: 'x'.repeat(256) }],
    [ref({ kind: 'project', id: UUID, board: true }), { kind: 'project', id: UUID, board: true }],
    [ref({ kind: 'call', id: UUID }), { kind: 'call', id: UUID }],
  ])('keeps %j', (value, target) => {
    expect(parseShareReference(value)).toEqual(target);
  });

  it('gives a message row its reference only when it passes', () => {
    const row = {
      id: 'm', channel_id: 'c', author_id: 'u', body: null, thread_root_id: null, also_sent_to_channel: null,
      edited_at: '2026-01-01T00:00:00+00:00', created_at: 't', updated_at: 't', author: null, attachments: null,
    };
    expect(messageFromRow({ ...row, share_reference: ref({ kind: 'view', id: UUID }) }).shareReference).toEqual({ kind: 'view', id: UUID });
    const plain = messageFromRow({ ...row, share_reference: ref({ kind: 'view', id: 'x' }) });
    expect('shareReference' in plain).toBe(false);
    expect(plain).toMatchObject({ body: '', edited: true, alsoSentToChannel: false, author: null, attachments: [] });
  });
});

describe('message helpers', () => {
  it('merges a focused window into the newest list, the window winning only for the focused message', () => {
    const base = [message('b', '2026-01-02T00:00:00+00:00', 'newest copy'), message('f', '2026-01-01T00:00:00+00:00', 'stale')];
    const focused = [message('a', '2026-01-01T00:00:00+00:00'), message('f', '2026-01-01T00:00:00+00:00', 'window copy'), message('b', '2026-01-02T00:00:00+00:00', 'old copy')];
    const merged = mergeFocusedWindow(base, focused, 'f');
    expect(merged.map((m) => [m.id, m.body])).toEqual([['a', 'a'], ['f', 'window copy'], ['b', 'newest copy']]);
  });

  it.each([
    [null, false, false, 'idle'],
    ['m', true, true, 'loading'],
    ['m', false, true, 'temporary'],
    ['m', false, false, 'ready'],
    ['gone', false, false, 'missing'],
  ] as const)('focusStatus(%s, loading %s, failed %s) is %s', (id, loading, failed, status) => {
    expect(focusStatus(id, [message('m', 't')], loading, failed)).toBe(status);
  });

  it.each([
    ['50%_done', '%50\\%\\_done%'],
    ['a\\b', '%a\\\\b%'],
    ['plain', '%plain%'],
  ])('escapes %j for a literal match', (query, pattern) => {
    expect(likeContains(query)).toBe(pattern);
  });

  it('groups reactions by emoji in order of first appearance', () => {
    const r = (id: string, messageId: string, userId: string, emoji: string) => ({ id, messageId, userId, emoji, createdAt: '' });
    const reactions = [r('1', 'm', 'x', '🎉'), r('2', 'm', 'me', '👍'), r('3', 'other', 'me', '🎉'), r('4', 'm', 'y', '🎉')];
    expect(groupReactions(reactions, 'm', 'me')).toEqual([
      { emoji: '🎉', count: 2, reactedByMe: false },
      { emoji: '👍', count: 1, reactedByMe: true },
    ]);
  });

  it.each([['dm', 'all'], ['group_dm', 'all'], ['public', 'mentions'], ['private', 'mentions']])('%s defaults to %s', (kind, pref) => {
    expect(defaultNotifyPref(kind)).toBe(pref);
  });
});
