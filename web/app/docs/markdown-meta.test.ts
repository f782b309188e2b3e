// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { findDocByName, linkifyWikiLinks, markdownDocLinks, parseFrontMatter, wikiLinkNames, wikiLinkTarget, WIKILINK_MARKER } from './markdown-meta';

describe('parseFrontMatter', () => {
  it.each([
    ['no front matter', '# Title\nbody', { tags: [], updated: null }, '# Title\nbody'],
    ['an opening line without a closing one', '---\ntags: a\nbody', { tags: [], updated: null }, '---\ntags: a\nbody'],
    ['bracketed tags with a repeat and an empty item', '---\ntags: [a, b, a, ]\n---\nbody', { tags: ['a', 'b'], updated: null }, 'body'],
    ['plain tags and a date; leading blank lines dropped', ' --- \ntags: x,y\nupdated: 2026-01-02\n---\n\n\n# T', { tags: ['x', 'y'], updated: '2026-01-02' }, '# T'],
    ['an empty date, a line without a colon, another key', '---\nupdated:\nnonsense\ntitle: x: y\n---\nA\n\nB', { tags: [], updated: null }, 'A\n\nB'],
    ['a value holding colons', '---\nupdated: 10:30\n---\n', { tags: [], updated: '10:30' }, ''],
  ])('%s', (_name, text, frontMatter, content) => {
    expect(parseFrontMatter(text)).toEqual({ frontMatter, content });
  });
});

describe('wiki links', () => {
  it('names each link once, trimmed, skipping empty ones', () => {
    expect(wikiLinkNames('see [[ Plan ]] and [[Other]], [[Plan]], [[ ]] and [[a]b]]')).toEqual(['Plan', 'Other']);
  });

  it('linkifies with an encoded name that reads back', () => {
    const out = linkifyWikiLinks('to [[Road map & more]] now');
    expect(out).toBe(`to [Road map & more](${WIKILINK_MARKER}Road%20map%20%26%20more) now`);
    expect(wikiLinkTarget(`${WIKILINK_MARKER}Road%20map%20%26%20more`)).toBe('Road map & more');
    expect(wikiLinkTarget('#heading')).toBeNull();
  });
});

describe('markdownDocLinks', () => {
  it.each([
    ['a plain link', '[x](other.md)', ['other.md']],
    ['a fragment is cut off', 'see [x](other.md#part)', ['other.md']],
    ['angle brackets and a title', '[x](<my doc.md> "Title")', ['my doc.md']],
    ['an image is skipped', '![pic](pic.md) [y](y.md)', ['y.md']],
    ['non-documents are skipped', '[a](a.png) [b](https://x.test/) [c](c.md.bak)', []],
  ])('%s', (_name, text, targets) => {
    expect(markdownDocLinks(text).map((l) => l.docTarget)).toEqual(targets);
  });

  it('gives index and length of each occurrence', () => {
    const text = 'ab [x](o.md#p) cd';
    const [link] = markdownDocLinks(text);
    expect(text.slice(link.index, link.index + link.length)).toBe('[x](o.md#p)');
  });
});

describe('findDocByName', () => {
  const docs = [
    { path: 'docs/a/Plan.md', title: 'Q3 plan' },
    { path: 'docs/Notes.md', title: 'Notes' },
  ];
  it.each([
    [' plan ', 'docs/a/Plan.md'],
    ['q3 PLAN', 'docs/a/Plan.md'],
    ['notes', 'docs/Notes.md'],
    ['missing', undefined],
    ['  ', undefined],
  ])('%s', (name, path) => {
    expect(findDocByName(docs, name)?.path).toBe(path);
  });
});
