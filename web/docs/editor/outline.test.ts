// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { anchorSlug, anchorTag, buildDocLink, docOutline, sectionAnchorAt } from './outline';

const h = (label: string, anchor: string, level: number) => ({ kind: 'heading', label, anchor, level });
const a = (name: string) => ({ kind: 'anchor', label: name, anchor: name, level: 0 });

describe('docOutline', () => {
  it.each([
    ['repeated headings are numbered', '# Intro\ntext\n## Intro\n### Intro', [h('Intro', 'intro', 1), h('Intro', 'intro-1', 2), h('Intro', 'intro-2', 3)]],
    ['setext headings without their underline', 'Title\n=====\n\nPart two\n---\n', [h('Title', 'title', 1), h('Part two', 'part-two', 2)]],
    ['headings in fences are skipped', '# A\n```md\n# Not\n```\n~~~~\n## Not\n~~~\n## Still fenced\n~~~~\n## B', [h('A', 'a', 1), h('B', 'b', 2)]],
    ['a backtick fence whose info holds a backtick opens none', '``` a`b\n# Real', [h('Real', 'real', 1)]],
    ['a closing fence must be as long', '````\n```\n# Inside\n````\n# After', [h('After', 'after', 1)]],
    ['closing hashes, punctuation and links', '## Setup: the *fast* way! ##\n# See [the guide](guide.md)', [h('Setup: the *fast* way!', 'setup-the-fast-way', 2), h('See the guide', 'see-the-guide', 1)]],
    ['empty headings are skipped', '#\n# \n#   #\n# x', [h('x', 'x', 1)]],
    ['four-space indents are no heading', '    # code\n   # yes', [h('yes', 'yes', 1)]],
    [
      'anchors in text and headings, once per name',
      'Some <a name="billing-notes"></a> text <a id=\'x\' ></a>\n## Billing notes <a name="billing-notes"></a>\n<a name="x"></a>',
      [a('billing-notes'), a('x'), h('Billing notes', 'billing-notes', 2)],
    ],
    ['anchors in code are not targets', '`<a name="in-code"></a>`\n```\n<a name="fenced"></a>\n```', []],
    ['a heading named like an anchor hides it', '# Top <a name="top"></a>', [h('Top', 'top', 1)]],
  ])('%s', (_name, markdown, outline) => {
    expect(docOutline(markdown)).toEqual(outline);
  });
});

describe('sectionAnchorAt', () => {
  const doc = '# Intro\none\n```\n# fenced\n```\n## Intro\ntwo';
  it.each([
    [0, 'intro'],
    [doc.indexOf('one'), 'intro'],
    [doc.indexOf('fenced'), 'intro'],
    [doc.indexOf('two'), 'intro-1'],
    [doc.length, 'intro-1'],
  ])('at %i → %s', (offset, slug) => {
    expect(sectionAnchorAt(doc, offset)).toBe(slug);
  });
  it('is null before the first heading', () => {
    expect(sectionAnchorAt('text\n# Later', 2)).toBeNull();
  });
});

describe('buildDocLink', () => {
  const c = { title: 'Getting started', path: 'docs/c.md' };
  it.each([
    ['up past folders not shared', { target: c, sourcePath: 'docs/a/b.md' }, '[Getting started](../c.md)'],
    ['from the default source', { target: { title: 'B', path: 'docs/a/b.md' } }, '[B](a/b.md)'],
    ['a label wins', { target: c, sourcePath: 'docs/x.md', label: '  here  ' }, '[here](c.md)'],
    [
      'a section of another page',
      { target: c, sourcePath: 'docs/x.md', section: { kind: 'heading', label: 'Set up', anchor: 'set-up', level: 2 } as const },
      '[Set up](c.md#set-up)',
    ],
    [
      'a section of the same page holds only the slug',
      { target: c, sourcePath: 'docs/c.md', section: { kind: 'anchor', label: 'billing', anchor: 'billing', level: 0 } as const },
      '[billing](#billing)',
    ],
    ['escapes', { target: { title: 'Q[1]', path: 'docs/my notes/100% (draft).md' }, sourcePath: 'docs/a.md' }, '[Q\\[1\\]](my%20notes/100%25%20%28draft%29.md)'],
  ])('%s', (_name, args, link) => {
    expect(buildDocLink(args)).toBe(link);
  });
});

describe('anchors', () => {
  it.each([
    ['Billing Notes', 'billing-notes', '<a name="billing-notes"></a>'],
    ['  Spaced  ', 'spaced', '<a name="spaced"></a>'],
    ['Ünïcode Ok?', 'ünïcode-ok', '<a name="ünïcode-ok"></a>'],
    ['!!!', '', null],
  ])('%j', (name, slug, tag) => {
    expect(anchorSlug(name)).toBe(slug);
    expect(anchorTag(name)).toBe(tag);
  });
});
