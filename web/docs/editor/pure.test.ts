// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newDocPath, pastedAssetPath, relativeDocLink } from '../../app/docs/paths';
import { applyFormatEdit, formatEdit, type FormatCommand } from './format-commands';
import { parseMediaLabel, resizedWidth, writeMediaLabel } from './media-label';
import { threeWayMerge } from './merge';
import { templatesForLocale } from './templates';
import { matchWikilinks, wikilinkCandidatesOf, wikilinkInsertText, wikilinkQuery, type WikilinkCandidate } from './wikilinks';

/** Runs a command on text where "|" marks a cursor and "[…]" a selection; answers the same notation. */
function run(marked: string, command: FormatCommand): string {
  const cursor = marked.indexOf('|');
  let text: string;
  let from: number;
  let to: number;
  if (cursor >= 0) {
    text = marked.slice(0, cursor) + marked.slice(cursor + 1);
    from = to = cursor;
  } else {
    from = marked.indexOf('[');
    to = marked.indexOf(']') - 1;
    text = marked.slice(0, from) + marked.slice(from + 1, to + 1) + marked.slice(to + 2);
  }
  const edit = formatEdit(text, from, to, command);
  const out = applyFormatEdit(text, edit);
  const [s, e] = [Math.min(edit.anchor, edit.head), Math.max(edit.anchor, edit.head)];
  return s === e ? `${out.slice(0, s)}|${out.slice(s)}` : `${out.slice(0, s)}[${out.slice(s, e)}]${out.slice(e)}`;
}

describe('formatting commands', () => {
  it.each<[string, FormatCommand, string]>([
    ['a [word] b', 'bold', 'a **[word]** b'],
    ['a **[word]** b', 'bold', 'a [word] b'],
    ['a [**word**] b', 'bold', 'a [word] b'],
    ['a |b', 'bold', 'a **|**b'],
    ['[**]', 'bold', '**[**]**'],
    ['[x]', 'italic', '*[x]*'],
    ['[x]', 'strike', '~~[x]~~'],
    ['[x]', 'code', '`[x]`'],
    ['[x]', 'highlight', '==[x]=='],
    ['## A|', 'h2', '[A]'],
    ['# A|', 'h2', '[## A]'],
    ['A|', 'h1', '[# A]'],
    ['[### A\n## B]', 'h3', '[### A\n### B]'],
    ['[x\n]y', 'h1', '[# x]\ny'],
    ['[a\nb\nc]', 'orderedList', '[1. a\n2. b\n3. c]'],
    ['[1. a\n2. b\n10.  c]', 'orderedList', '[a\nb\nc]'],
    ['[1. a\nb]', 'orderedList', '[1. a\n2. b]'],
    ['[- a\nb]', 'bulletList', '[- a\n- b]'],
    ['[- a\n- b]', 'bulletList', '[a\nb]'],
    ['t|', 'taskList', '[- [ ] t]'],
    ['[> q\n> r]', 'quote', '[q\nr]'],
    ['one\n[two\nthree]', 'codeBlock', 'one\n[```\ntwo\nthree\n```]'],
    ['[```js\ncode\n```  ]', 'codeBlock', '[code]'],
    ['[```\n```x]', 'codeBlock', '[```\n```\n```x\n```]'],
    ['see |', 'link', 'see [|](url)'],
    ['see [docs]', 'link', 'see [docs]([url])'],
  ])('%j %s → %j', (input, command, output) => {
    expect(run(input, command)).toBe(output);
  });
});

describe('media labels', () => {
  it.each([
    ['photo|320x200', { label: 'photo', width: 320, height: 200 }, 'photo|320x200'],
    ['photo|320', { label: 'photo', width: 320, height: null }, 'photo|320'],
    ['a|b|48', { label: 'a|b', width: 48, height: null }, 'a|b|48'],
    ['|64', { label: '', width: 64, height: null }, '|64'],
    ['photo|0320', { label: 'photo|0320', width: null, height: null }, 'photo|0320'],
    ['photo|320x', { label: 'photo|320x', width: null, height: null }, 'photo|320x'],
    ['photo|0', { label: 'photo|0', width: null, height: null }, 'photo|0'],
    ['plain', { label: 'plain', width: null, height: null }, 'plain'],
  ])('%j', (alt, parsed, written) => {
    expect(parseMediaLabel(alt)).toEqual(parsed);
    expect(writeMediaLabel(parsed)).toBe(written);
  });

  it.each([
    [320, 180, 500],
    [320, -400, 48],
    [1000, 500, 1200],
    [100, 0.6, 101],
  ])('resizing from %i by %d gives %i', (start, movement, width) => {
    expect(resizedWidth(start, movement)).toBe(width);
  });
});

describe('threeWayMerge', () => {
  it.each([
    ['a', 'ab', 'ca', 'cab'],
    ['a', 'ab', 'a', 'ab'],
    ['a', 'a', 'ca', 'ca'],
    ['x', 'same', 'same', 'same'],
    ['line 1\nline 2\nline 3\n', 'line 1 mine\nline 2\nline 3\n', 'line 1\nline 2\nline 3 theirs\n', 'line 1 mine\nline 2\nline 3 theirs\n'],
  ])('base %j, mine %j, theirs %j → %j', (base, mine, theirs, merged) => {
    expect(threeWayMerge(base, mine, theirs)).toBe(merged);
  });
});

describe('new paths and pasted assets', () => {
  it.each([
    ['# Plan\nbody', [], 'notes', 'docs/notes/Plan.md'],
    ['# Plan ##\nbody', ['docs/notes/plan.md'], 'notes', 'docs/notes/Plan-1.md'],
    ['   \n  Just text  ', [], '', 'docs/Just text.md'],
  ])('newDocPath(%j)', (text, existing, folder, path) => {
    expect(newDocPath(text, existing, folder)).toBe(path);
  });

  it('a pasted My Photo.PNG lands in docs/assets, linked from the document', () => {
    const path = pastedAssetPath('My Photo.PNG', new Date(Date.UTC(2025, 2, 4, 5, 6, 7)));
    expect(path).toBe('docs/assets/my-photo-20250304050607.png');
    expect(relativeDocLink('docs/guide/setup.md', path!)).toBe('../assets/my-photo-20250304050607.png');
    expect(pastedAssetPath('x.md', new Date())).toBeNull();
  });
});

describe('wiki links', () => {
  const docs: WikilinkCandidate[] = Array.from({ length: 8 }, (_, i) => ({ slug: `plan-${i}`, title: `Plan ${i}`, path: `docs/plan-${i}.md`, body: '' }));
  const c: WikilinkCandidate = { slug: 'c', title: 'Cee', path: 'docs/c.md', body: '' };
  it.each([
    ['see [[pla', { start: 4, query: 'pla' }],
    ['[[a]] and [[', { start: 10, query: '' }],
    ['[[a]] b', null],
    ['no link', null],
  ])('query in %j', (line, query) => {
    expect(wikilinkQuery(line)).toEqual(query);
  });
  it('offers at most six matches by slug or title, in order', () => {
    expect(matchWikilinks([...docs, c], ' PLAN ').map((d) => d.slug)).toEqual(['plan-0', 'plan-1', 'plan-2', 'plan-3', 'plan-4', 'plan-5']);
    expect(matchWikilinks([...docs, c], 'cee')).toEqual([c]);
  });
  it.each([
    [c, 'docs/a/b.md', '[Cee](../c.md)'],
    [{ slug: '#12', title: 'Bug', path: '', body: '', href: 'https://github.com/o/r/issues/12' }, 'docs/a.md', '[#12](https://github.com/o/r/issues/12)'],
    [{ slug: '#13', title: 'Bug', path: '', body: '' }, 'docs/a.md', '#13'],
  ])('inserts %j as written', (candidate, from, text) => {
    expect(wikilinkInsertText(candidate, from)).toBe(text);
  });

  it('lists the other Markdown documents, then the numbered issues of the project', () => {
    const bodies = [
      { path: 'docs/a.md', title: 'A', body: 'a' },
      { path: 'docs/me.md', title: 'Me', body: '' },
      { path: 'docs/sheet.csv', title: 'Sheet', body: '' },
    ];
    const issues = [
      { projectId: 'p1', number: 7, title: 'Crash on start', repo: 'app' },
      { projectId: 'p1', number: null, title: 'A draft', repo: '' },
      { projectId: 'p2', number: 8, title: 'Elsewhere', repo: 'app' },
      { projectId: 'p1', number: 9, title: 'No repo known', repo: '' },
    ];
    const listed = wikilinkCandidatesOf(bodies, issues, { projectId: 'p1', path: 'docs/me.md', owner: 'acme org' });
    expect(listed).toEqual([
      { slug: 'a', title: 'A', path: 'docs/a.md', body: 'a' },
      { slug: '#7', title: 'Crash on start', path: '', body: '', href: 'https://github.com/acme%20org/app/issues/7' },
      { slug: '#9', title: 'No repo known', path: '', body: '' },
    ]);
    // Without a known owner, issues have no page; "[[#7" finds the issue by its number.
    const plain = wikilinkCandidatesOf(bodies, issues, { projectId: 'p1', path: undefined, owner: undefined });
    expect(plain.filter((c) => c.slug.startsWith('#')).every((c) => c.href === undefined)).toBe(true);
    expect(matchWikilinks(plain, '#7').map((c) => wikilinkInsertText(c, 'docs/me.md'))).toEqual(['#7']);
    expect(plain.map((c) => c.slug)).toContain('me');
  });
});

describe('templates', () => {
  it('Japanese has its own list, every other locale the English one', () => {
    expect(templatesForLocale('ja').map((t) => t.label)).toEqual(['議事録', '要件定義', '意思決定記録']);
    expect(templatesForLocale('fr')).toBe(templatesForLocale('en'));
    const meeting = templatesForLocale('en')[0].body;
    expect(meeting.startsWith('# Meeting notes\n\n---\ntags: [meeting]\n---\n\n**Date:** \n')).toBe(true);
    expect(meeting.endsWith('## Action items\n- [ ] \n')).toBe(true);
  });
});
