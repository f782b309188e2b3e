// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { messageItems, parseMessageQuery, pushRecent, rankItems, scoreItem, searchesMessages, type MessageHit, type QuickOpenItem } from './ranking';

const item = (id: string, label: string, hint?: string): QuickOpenItem => ({ id, kind: 'nav', label, hint, href: `/${id}` });

describe('scoreItem', () => {
  it.each<[string, string | undefined, string, number | null]>([
    ['#12 Fix login', undefined, '#12', 0],
    ['Fix login #12', undefined, '#12', 1],
    ['Issues', 'Navigate', 'nav', 2],
    ['Saved views', undefined, 'svw', 3],
    ['Saved views', undefined, 'wvs', null],
    ['Docs', 'docs/readme.md', 'zz', null],
  ])('%s / %s with %s', (label, hint, q, expected) => {
    expect(scoreItem(label, hint, q)).toBe(expected);
  });
});

describe('rankItems', () => {
  const items = [
    item('nav:issues', 'Issues'),
    item('issue:1', '#1 Search is slow', 'web'),
    item('issue:2', '#2 Slow start', 'web'),
    item('doc:a', 'Release notes', 'slow/notes.md'),
    item('nav:settings', 'Settings'),
    item('channel:c', 'sales-lowdown'),
  ];

  it('sorts by score, then list position, trimming and lower-casing the query', () => {
    expect(rankItems(items, '  SLOW ', []).map((i) => i.id)).toEqual(['issue:1', 'issue:2', 'doc:a', 'channel:c']);
  });

  it('puts existing recents first on an empty query', () => {
    expect(rankItems(items, '', ['nav:settings', 'gone', 'issue:2']).map((i) => i.id)).toEqual([
      'nav:settings',
      'issue:2',
      'nav:issues',
      'issue:1',
      'doc:a',
      'channel:c',
    ]);
  });

  it('returns at most eight', () => {
    const many = Array.from({ length: 20 }, (_, n) => item(`i${n}`, `Item ${n}`));
    expect(rankItems(many, '', [])).toHaveLength(8);
    expect(rankItems(many, 'item', ['i19'])).toHaveLength(8);
    expect(rankItems(many, '', Array.from({ length: 12 }, (_, n) => `i${n + 8}`)).map((i) => i.id)[0]).toBe('i8');
  });
});

describe('pushRecent', () => {
  it.each<[string[], string, string[]]>([
    [[], 'a', ['a']],
    [['a', 'b'], 'b', ['b', 'a']],
    [['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], 'x', ['x', 'a', 'b', 'c', 'd', 'e', 'f', 'g']],
  ])('%o + %s', (before, id, after) => {
    expect(pushRecent(before, id)).toEqual(after);
  });

  it('keeps the list itself when the item is already the most recent', () => {
    const list = ['a', 'b'];
    expect(pushRecent(list, 'a')).toBe(list);
  });
});

describe('parseMessageQuery', () => {
  it.each<[string, string, string | null, string | null]>([
    ['deploy', 'deploy', null, null],
    ['in:#general deploy', 'deploy', 'general', null],
    ['deploy  IN:gen   from:@ann   now', 'deploy now', 'gen', 'ann'],
    ['in:a in:b x', 'x', 'b', null],
    ['login:foo', 'login:foo', null, null],
    ['from: hello', 'hello', null, ''],
  ])('%s', (query, text, inChannel, fromAuthor) => {
    expect(parseMessageQuery(query)).toEqual({ text, inChannel, fromAuthor });
  });

  it('searches only two characters or more', () => {
    expect(searchesMessages(parseMessageQuery('in:general d'))).toBe(false);
    expect(searchesMessages(parseMessageQuery('in:general de'))).toBe(true);
  });
});

describe('messageItems', () => {
  const hit = (id: string, channelId: string, authorId: string, body: string): MessageHit => ({ id, channelId, authorId, body, author: null });
  const channels = new Map([
    ['c1', 'general'],
    ['c2', 'random'],
  ]);
  const directory = [
    { userId: 'u1', displayName: 'Ann Lee', accountName: 'ann' },
    { userId: 'u2', displayName: 'Bo', accountName: 'bo' },
  ];

  it('keeps results of the named channel and author, as plain-text items', () => {
    const hits = [hit('m 1', 'c1', 'u1', 'deploy\n\n  today  '), hit('m2', 'c2', 'u1', 'deploy'), hit('m3', 'c1', 'u2', 'deploy')];
    expect(messageItems(hits, parseMessageQuery('in:GEN from:ann deploy'), channels, directory)).toEqual([
      { id: 'message:m 1', kind: 'message', label: 'deploy today', hint: 'Ann Lee · #general', href: '/messages/c1?m=m%201' },
    ]);
  });

  it('cuts labels to 90 characters and keeps at most six', () => {
    const hits = Array.from({ length: 9 }, (_, n) => hit(`m${n}`, 'c2', 'u2', 'x'.repeat(200)));
    const out = messageItems(hits, parseMessageQuery('xx'), channels, directory);
    expect(out).toHaveLength(6);
    expect(out[0].label).toHaveLength(90);
  });
});
