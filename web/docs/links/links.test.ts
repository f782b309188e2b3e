// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { globalGraph, localGraph } from './graph';
import { ancestorsOf, backlinksOf, docsWithTag, expandAncestors, linkedDocPaths, outgoingLinkNames, toggleFolder, visibleTreeNodes } from './links';
import { allDocReferences, docReferences, EMPTY_LOOKUPS, referenceLabel, referenceTarget, type EntityLinkRecord, type ReferenceLookups } from './references';

const REPO = 'r1';
const link = (sourceKind: string, sourceRef: string, targetKind: string, targetRef: string): EntityLinkRecord => ({ sourceKind, sourceRef, targetKind, targetRef, origin: null });

describe('document links', () => {
  it('resolves Markdown links, fragments cut, images and repeats skipped', () => {
    const md = '[a](other.md#part) ![p](pic.md) [b](../top.md) [c](other.md) [d](https://x.test/y.md)';
    expect(linkedDocPaths(md, 'docs/sub/me.md')).toEqual(['docs/sub/other.md', 'docs/top.md']);
  });

  it('lists wiki names before linked base names, each once', () => {
    expect(outgoingLinkNames('[[other]] [x](other.md) [y](b/third.md) [[Fourth]]', 'docs/me.md')).toEqual(['other', 'Fourth', 'third']);
  });
});

describe('backlinksOf', () => {
  const long = 'x'.repeat(40);
  const docs = [
    { path: 'docs/target.md', body: 'links to [[target]] itself' },
    { path: 'docs/a.md', body: `${long}\nsee [[target]] here\n${long}` },
    { path: 'docs/b.md', body: 'start [t](target.md#sec) end' },
    { path: 'docs/sub/c.md', body: 'one [t](../target.md) two' },
    { path: 'docs/d.md', body: '[[targets]] and [x](other.md)' },
    { path: 'docs/e.md', body: '[t](target.md) first, then [[target]]' },
  ];
  it('takes the wiki link first, else the first resolving Markdown link, with a wrapped excerpt', () => {
    expect(backlinksOf(docs, 'docs/target.md')).toEqual([
      { sourcePath: 'docs/a.md', title: 'a.md', excerpt: `…${'x'.repeat(21)} see [[target]] here ${'x'.repeat(20)}…` },
      { sourcePath: 'docs/b.md', title: 'b.md', excerpt: '…start [t](target.md#sec) end…' },
      { sourcePath: 'docs/sub/c.md', title: 'c.md', excerpt: '…one [t](../target.md) two…' },
      { sourcePath: 'docs/e.md', title: 'e.md', excerpt: '…t](target.md) first, then [[target]]…' },
    ]);
  });
});

describe('tags and tree expansion', () => {
  it('finds documents by exact tag', () => {
    const docs = [
      { path: 'docs/a.md', body: '---\ntags: [Plan, x]\n---\n' },
      { path: 'docs/b.md', body: '---\ntags: plan\n---\n' },
      { path: 'docs/c.md', body: 'tags: Plan' },
    ];
    expect(docsWithTag(docs, 'Plan').map((d) => d.path)).toEqual(['docs/a.md']);
  });

  it('expands and shows folders', () => {
    expect(ancestorsOf('a/b/c.md')).toEqual(['a', 'a/b']);
    const nodes = [{ path: 'a' }, { path: 'a/b' }, { path: 'a/b/c.md' }, { path: 'z.md' }];
    expect(visibleTreeNodes(nodes, new Set(['a'])).map((n) => n.path)).toEqual(['a', 'a/b', 'z.md']);
    expect([...toggleFolder(new Set(['a']), 'a')]).toEqual([]);
    const set = new Set(['a', 'a/b']);
    expect(expandAncestors(set, 'a/b/c.md')).toBe(set);
    expect([...expandAncestors(new Set<string>(), 'a/b/c.md')]).toEqual(['a', 'a/b']);
  });
});

const lookups: ReferenceLookups = {
  ...EMPTY_LOOKUPS,
  issues: [{ issueId: 'i1', number: 12, title: 'Fix login' }],
  milestones: [{ id: 'm1', title: 'Beta' }],
  sprints: [{ id: 's1', name: 'Sprint 4' }],
  releases: [{ id: 'rel1', tagName: '', name: 'First' }, { id: 'rel2', tagName: '', name: '' }],
  repos: [{ id: REPO, name: 'app', defaultBranch: '' }],
  githubUrl: 'https://github.com/acme',
};

describe('references', () => {
  it.each([
    ['issue', 'i1', '#12'],
    ['issue', 'missing', null],
    ['code', `${REPO}:src/a/main.ts#L3-L9`, 'main.ts#L3-L9'],
    ['code', `${REPO}:src/x.ts`, 'x.ts'],
    ['code', ':src/x.ts', null],
    ['branch', `${REPO}:feature/x`, 'feature/x'],
    ['commit', `${REPO}:0123456789abcdef`, '0123456'],
    ['milestone', 'm1', 'Beta'],
    ['sprint', 's1', 'Sprint 4'],
    ['release', 'rel1', 'First'],
    ['release', 'rel2', null],
    ['pull_request', 'p1', null],
  ])('labels %s %s', (kind, ref, label) => {
    expect(referenceLabel(kind, ref, lookups)).toBe(label);
  });

  it.each([
    ['document', `${REPO}:docs/a.md`, { type: 'document', path: 'docs/a.md' }],
    ['issue', 'i1', { type: 'route', to: '/issues/i1' }],
    ['milestone', 'm1', { type: 'route', to: '/roadmap' }],
    ['sprint', 's1', { type: 'route', to: '/sprints' }],
    ['code', `${REPO}:src/a.ts#L3`, { type: 'external', url: 'https://github.com/acme/app/blob/main/src/a.ts#L3' }],
    ['branch', `${REPO}:feat/x`, { type: 'external', url: 'https://github.com/acme/app/tree/feat/x' }],
    ['commit', `${REPO}:abc`, { type: 'external', url: 'https://github.com/acme/app/commit/abc' }],
    ['commit', 'other:abc', null],
    ['pull_request', 'p1', null],
    ['release', 'rel1', null],
  ])('leads %s %s', (kind, ref, target) => {
    expect(referenceTarget(kind, ref, lookups)).toEqual(target);
  });

  it('gives one node for two links to one issue, and drops unknown refs', () => {
    const links = [
      link('document', `${REPO}:docs/a.md`, 'issue', 'i1'),
      link('issue', 'i1', 'document', `${REPO}:docs/a.md`),
      link('document', `${REPO}:docs/a.md`, 'issue', 'gone'),
      link('document', `${REPO}:docs/a.md`, 'document', `${REPO}:docs/b.md`),
      link('document', `${REPO}:docs/b.md`, 'sprint', 's1'),
    ];
    expect(docReferences(links, 'docs/a.md', lookups)).toEqual([{ id: 'issue:i1', label: '#12', kind: 'issue' }]);
    const all = allDocReferences([{ path: 'docs/a.md' }, { path: 'docs/b.md' }], links, lookups);
    expect(all.map((r) => `${r.docPath}->${r.node.id}`)).toEqual(['docs/a.md->issue:i1', 'docs/b.md->sprint:s1']);
    const ofA = all.filter((r) => r.docPath === 'docs/a.md');
    const graph = globalGraph([{ path: 'docs/a.md', title: 'a', body: '' }], [...ofA, ...ofA]);
    expect(graph.nodes.filter((n) => n.color === 'ref')).toHaveLength(1);
    expect(graph.edges).toEqual([{ from: 'docs/a.md', to: 'issue:i1' }]);
  });
});

describe('localGraph', () => {
  const ref = { id: 'issue:i1', label: '#12', kind: 'issue' as const };
  it.each([
    [1, ['a'], [], [], [[118, 36]]],
    [2, ['a'], ['b', 'a', 'me'], [], [[118, 36], [118, 148]]],
    [5, ['a', '#agent'], ['b', 'c'], [ref], [[118, 36], [188, 75], [161, 137], [75, 137], [48, 75]]],
  ])('places %i surrounding nodes on the ellipse', (_n, links, backlinks, refs, positions) => {
    const graph = localGraph('me', links, backlinks, refs);
    expect([graph.width, graph.height]).toEqual([236, 190]);
    expect(graph.nodes[0]).toEqual({ id: 'me', label: 'me', x: 118, y: 92, r: 10, color: 'accent' });
    expect(graph.nodes.slice(1).map((n) => [n.x, n.y])).toEqual(positions);
    expect(graph.edges).toEqual(graph.nodes.slice(1).map((n) => ({ from: 'me', to: n.id })));
  });

  it('colours agents, documents and references', () => {
    const graph = localGraph('me', ['#agent', 'doc'], [], [{ id: 'sprint:s', label: 'S', kind: 'sprint' }]);
    expect(graph.nodes.slice(1).map((n) => [n.id, n.r, n.color])).toEqual([
      ['#agent', 7, 'agent'],
      ['doc', 6, 'faint'],
      ['sprint:s', 6, 'ref'],
    ]);
  });
});

describe('globalGraph', () => {
  it('places documents on a circle of radius 180 with link edges and no self edge', () => {
    const docs = [
      { path: 'docs/a.md', title: 'Alpha', body: '---\ntags: [[b]]\n---\n[[a]] [[B]] [[b]] [x](c.md)' },
      { path: 'docs/b.md', title: 'Bee', body: '[[alpha]]' },
      { path: 'docs/c.md', title: 'c', body: '' },
      { path: 'docs/d.md', title: 'd', body: '' },
    ];
    const graph = globalGraph(docs, []);
    expect([graph.width, graph.height]).toEqual([640, 440]);
    const [a, b, c] = graph.nodes;
    expect(a).toMatchObject({ id: 'docs/a.md', label: 'a', r: 6, color: 'faint', x: 320 });
    expect(a.y).toBeCloseTo(40);
    expect(b.x).toBeCloseTo(500);
    expect(b.y).toBeCloseTo(220);
    expect(c.y).toBeCloseTo(400);
    expect(graph.edges).toEqual([
      { from: 'docs/a.md', to: 'docs/b.md' },
      { from: 'docs/a.md', to: 'docs/c.md' },
      { from: 'docs/b.md', to: 'docs/a.md' },
    ]);
  });

  it('is empty for no documents', () => {
    expect(globalGraph([], [])).toEqual({ width: 640, height: 440, nodes: [], edges: [] });
  });
});
