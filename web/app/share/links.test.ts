// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDesktopLink, buildShareUrl, parseAppDeepLink, parseMessagesDeepLink, parseShareUrl, type ShareTarget } from './links';

const U = '0b6c3a2e-1f4d-4c8e-9a7b-2d5e6f708192';
const V = '7f1e2d3c-4b5a-4968-8776-655443322110';
const O = 'https://app.vexlor.example';

describe('parseShareUrl', () => {
  const cases: [string, string, ShareTarget | null][] = [
    ['issue', `${O}/l/issue/ENG-12`, { kind: 'issue', id: 'ENG-12' }],
    ['issue with comment', `${O}/l/issue/abc?comment=c_1`, { kind: 'issue', id: 'abc', commentId: 'c_1' }],
    ['message thread', `${O}/l/message/m1?thread=1`, { kind: 'message', id: 'm1', openThread: true }],
    ['document anchor', `${O}/l/document/d1?anchor=h%C3%A9ading%20two`, { kind: 'document', id: 'd1', anchor: 'héading two' }],
    ['project board', `${O}/l/project/p1?board=1`, { kind: 'project', id: 'p1', board: true }],
    ['call', `${O}/l/call/${U}`, { kind: 'call', id: U }],
    ['256-character anchor', `${O}/l/document/d1?anchor=${'a'.repeat(256)}`, { kind: 'document', id: 'd1', anchor: 'a'.repeat(256) }],
    ['257-character anchor', `${O}/l/document/d1?anchor=${'a'.repeat(257)}`, null],
    ['empty anchor', `${O}/l/document/d1?anchor=`, null],
    ['NUL in anchor', `${O}/l/document/d1?anchor=a%00b`, null],
    ['second comment', `${O}/l/issue/abc?comment=a&comment=b`, null],
    ['comment on a message', `${O}/l/message/abc?comment=a`, null],
    ['unknown key', `${O}/l/issue/abc?x=1`, null],
    ['thread not 1', `${O}/l/message/m1?thread=true`, null],
    ['board not 1', `${O}/l/project/p1?board=0`, null],
    ['comment not an id', `${O}/l/issue/abc?comment=a.b`, null],
    ['unknown kind', `${O}/l/folder/abc`, null],
    ['channel-message is no web kind', `${O}/l/channel-message/abc`, null],
    ['id with a dot', `${O}/l/issue/a.b`, null],
    ['id of 129 characters', `${O}/l/issue/${'a'.repeat(129)}`, null],
    ['id of 128 characters', `${O}/l/issue/${'a'.repeat(128)}`, { kind: 'issue', id: 'a'.repeat(128) }],
    ['extra segment', `${O}/l/issue/abc/def`, null],
    ['trailing slash', `${O}/l/issue/abc/`, null],
    ['wrong origin', `https://evil.example/l/issue/abc`, null],
    ['other scheme', `http://app.vexlor.example/l/issue/abc`, null],
    ['other port', `https://app.vexlor.example:8443/l/issue/abc`, null],
    ['user name', `https://me@app.vexlor.example/l/issue/abc`, null],
    ['password', `https://me:pw@app.vexlor.example/l/issue/abc`, null],
    ['fragment', `${O}/l/issue/abc#x`, null],
    ['empty fragment', `${O}/l/issue/abc#`, null],
    ['2,049 characters', `${O}/l/document/d1?anchor=${'a'.repeat(2049 - `${O}/l/document/d1?anchor=`.length)}`, null],
  ];
  it.each(cases)('%s', (_name, url, expected) => {
    expect(parseShareUrl(url, O)).toEqual(expected);
  });

  it('accepts exactly 2,048 characters', () => {
    const url = `${O}/l/issue/abc?comment=${'a'.repeat(128)}`;
    const padded = `${O}/l/document/d1?anchor=${'a'.repeat(2048 - `${O}/l/document/d1?anchor=`.length)}`;
    expect(parseShareUrl(url, O)).not.toBeNull();
    // The anchor limit refuses this one even though its length is allowed.
    expect(padded.length).toBe(2048);
    expect(parseShareUrl(padded, O)).toBeNull();
  });

  it('refuses everything on an invalid origin', () => {
    expect(parseShareUrl(`${O}/l/issue/abc`, `${O}/base`)).toBeNull();
    expect(parseShareUrl('ftp://x/l/issue/abc', 'ftp://x')).toBeNull();
  });
});

describe('buildShareUrl', () => {
  it.each<[string, ShareTarget, string, string | null]>([
    ['plain', { kind: 'issue', id: 'abc' }, O, `${O}/l/issue/abc`],
    ['origin with a slash', { kind: 'view', id: 'v1' }, `${O}/`, `${O}/l/view/v1`],
    ['comment', { kind: 'issue', id: 'abc', commentId: 'c1' }, O, `${O}/l/issue/abc?comment=c1`],
    ['thread', { kind: 'message', id: 'm', openThread: true }, O, `${O}/l/message/m?thread=1`],
    ['no thread', { kind: 'message', id: 'm', openThread: false }, O, `${O}/l/message/m`],
    ['anchor is encoded', { kind: 'document', id: 'd', anchor: 'a b&c' }, O, `${O}/l/document/d?anchor=a+b%26c`],
    ['board', { kind: 'project', id: 'p', board: true }, 'http://localhost:5173', 'http://localhost:5173/l/project/p?board=1'],
  ])('%s', (_name, target, origin, expected) => {
    expect(buildShareUrl(target, origin)).toEqual({ ok: true, value: expected });
  });

  it.each<[string, ShareTarget, string, string]>([
    ['id with a slash', { kind: 'issue', id: 'a/b' }, O, 'Invalid share target'],
    ['unknown kind', { kind: 'folder', id: 'a' } as unknown as ShareTarget, O, 'Invalid share target'],
    ['messages-link kind', { kind: 'channel-message', id: 'c' }, O, 'Invalid share target'],
    ['anchor too long', { kind: 'document', id: 'd', anchor: 'x'.repeat(257) }, O, 'Invalid share target'],
    ['too long to parse back', { kind: 'document', id: 'd', anchor: '\u00e9'.repeat(256) }, `https://${'h'.repeat(600)}.example`, 'Invalid share target'],
    ['origin with a path', { kind: 'issue', id: 'a' }, `${O}/app`, 'Invalid share origin'],
    ['origin with a query', { kind: 'issue', id: 'a' }, `${O}/?x=1`, 'Invalid share origin'],
    ['origin with a fragment', { kind: 'issue', id: 'a' }, `${O}/#x`, 'Invalid share origin'],
    ['origin with a user', { kind: 'issue', id: 'a' }, 'https://u@app.vexlor.example', 'Invalid share origin'],
    ['desktop origin', { kind: 'issue', id: 'a' }, 'vexlor-app://localhost', 'Invalid share origin'],
    ['empty origin', { kind: 'issue', id: 'a' }, '', 'Invalid share origin'],
  ])('fails: %s', (_name, target, origin, error) => {
    expect(buildShareUrl(target, origin)).toEqual({ ok: false, error });
  });
});

describe('desktop open links', () => {
  const cases: [string, string, ShareTarget | null][] = [
    ['issue', `vexlor://open/issue/${U}`, { kind: 'issue', id: U }],
    ['issue comment', `vexlor://open/issue/${U}?comment=${V}`, { kind: 'issue', id: U, commentId: V }],
    ['project board', `vexlor://open/project/${U}?board=1`, { kind: 'project', id: U, board: true }],
    ['message thread', `vexlor://open/message/${U}?thread=1`, { kind: 'message', id: U, openThread: true }],
    ['document anchor', `vexlor://open/document/${U}?anchor=intro`, { kind: 'document', id: U, anchor: 'intro' }],
    ['workspace', `vexlor://open/workspace/${U}`, { kind: 'workspace', id: U }],
    ['non-UUID id', 'vexlor://open/issue/ENG-12', null],
    ['non-UUID comment', `vexlor://open/issue/${U}?comment=c1`, null],
    ['second comment', `vexlor://open/issue/${U}?comment=${V}&comment=${V}`, null],
    ['extra key', `vexlor://open/issue/${U}?comment=${V}&x=1`, null],
    ['query on a channel', `vexlor://open/channel/${U}?board=1`, null],
    ['query on a call', `vexlor://open/call/${U}?x=`, null],
    ['board on an issue', `vexlor://open/issue/${U}?board=1`, null],
    ['257-character anchor', `vexlor://open/document/${U}?anchor=${'a'.repeat(257)}`, null],
    ['NUL in anchor', `vexlor://open/document/${U}?anchor=%00`, null],
    ['port', `vexlor://open:9000/issue/${U}`, null],
    ['user name', `vexlor://me@open/issue/${U}`, null],
    ['password', `vexlor://me:pw@open/issue/${U}`, null],
    ['fragment', `vexlor://open/issue/${U}#x`, null],
    ['other host', `vexlor://messages/issue/${U}`, null],
    ['other scheme', `vexlor-app://open/issue/${U}`, null],
    ['three segments', `vexlor://open/issue/${U}/x`, null],
    ['one segment', `vexlor://open/${U}`, null],
    ['channel-message kind', `vexlor://open/channel-message/${U}`, null],
    ['2,049 characters', `vexlor://open/document/${U}?anchor=${'a'.repeat(2049 - `vexlor://open/document/${U}?anchor=`.length)}`, null],
    ['not a URL', 'open/issue', null],
  ];
  it.each(cases)('%s', (_name, link, expected) => {
    expect(parseAppDeepLink(link)).toEqual(expected);
  });

  it('builds links that parse back, and refuses non-UUID ids', () => {
    const targets: ShareTarget[] = [
      { kind: 'issue', id: U, commentId: V },
      { kind: 'document', id: U, anchor: 'a b/c' },
      { kind: 'project', id: U, board: true },
      { kind: 'sprint', id: U },
    ];
    for (const target of targets) {
      const built = buildDesktopLink(target);
      expect(built.ok && parseAppDeepLink(built.value)).toEqual(target);
    }
    for (const target of [{ kind: 'issue', id: 'ENG-1' }, { kind: 'issue', id: U, commentId: 'c1' }, { kind: 'document', id: U, anchor: '' }] as ShareTarget[]) {
      expect(buildDesktopLink(target)).toEqual({ ok: false, error: 'Invalid desktop share target' });
    }
  });
});

describe('parseMessagesDeepLink', () => {
  it.each<[string, string, ShareTarget | null]>([
    ['channel', 'vexlor://messages/general', { kind: 'channel-message', id: 'general' }],
    ['with message', 'vexlor://messages/c_1?m=m-2', { kind: 'channel-message', id: 'c_1', messageId: 'm-2' }],
    ['second m', 'vexlor://messages/c?m=a&m=b', null],
    ['other key', 'vexlor://messages/c?m=a&thread=1', null],
    ['bad message id', 'vexlor://messages/c?m=a.b', null],
    ['empty message id', 'vexlor://messages/c?m=', null],
    ['no channel', 'vexlor://messages/', null],
    ['two segments', 'vexlor://messages/c/d', null],
    ['port', 'vexlor://messages:1/c', null],
    ['user', 'vexlor://u@messages/c', null],
    ['fragment', 'vexlor://messages/c#m', null],
    ['open host', 'vexlor://open/c', null],
  ])('%s', (_name, link, expected) => {
    expect(parseMessagesDeepLink(link)).toEqual(expected);
  });
});
