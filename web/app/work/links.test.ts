// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  describeEntityLink,
  docGraphReferences,
  docLinkNodes,
  entityLinkTarget,
  httpUrlOrNull,
  linksOfEntity,
  parseCodeRef,
  parseEntityKey,
  splitScopedRef,
  type EntityLink,
  type EntityLinkContext,
} from './links';

const R = 'repo-1';
const link = (sourceKind: string, sourceRef: string, targetKind: string, targetRef: string, origin: string | null = null): EntityLink => ({
  sourceKind,
  sourceRef,
  targetKind,
  targetRef,
  origin,
});

const context: EntityLinkContext = {
  documents: [{ path: 'docs/plan.md', title: 'The plan' }],
  issues: [
    { issueId: 'i1', number: 12, title: 'Fix login' },
    { issueId: 'i2', number: 13, title: 'Add search' },
  ],
  pullRequests: [{ id: 'p1', number: 40, title: 'Login fix' }],
  milestones: [{ id: 'm1', title: 'Beta' }],
  sprints: [{ id: 's1', name: 'Sprint 4' }],
  releases: [
    { id: 'rel1', tagName: 'v1.0.0', name: 'First' },
    { id: 'rel2', tagName: '', name: 'Named only' },
    { id: 'rel3', tagName: null, name: '' },
  ],
  repos: [{ id: R, name: 'app', defaultBranch: 'develop' }],
  githubUrl: 'https://github.com/acme',
};

describe('references and keys', () => {
  it.each([
    ['r:x', { repositoryId: 'r', value: 'x' }],
    ['r:a:b', { repositoryId: 'r', value: 'a:b' }],
    ['feature-x', null],
    [':x', null],
    ['r:', null],
    ['', null],
  ])('splits %j', (ref, expected) => {
    expect(splitScopedRef(ref)).toEqual(expected);
  });

  it.each([
    [`${R}:src/a/main.ts#L10-L20`, 'src/a/main.ts', 'L10-L20'],
    [`${R}:src/a.ts#L3`, 'src/a.ts', 'L3'],
    [`${R}:src/a.ts#L3-9`, 'src/a.ts', 'L3-9'],
    [`${R}:src/notes#word`, 'src/notes#word', null],
    [`${R}:src/a.ts#L3-`, 'src/a.ts#L3-', null],
    [`${R}:src/a#b.ts#L1`, 'src/a#b.ts', 'L1'],
    [`${R}:#L10`, '#L10', null],
    [`${R}:src/a.ts`, 'src/a.ts', null],
  ])('reads the code reference %s', (ref, path, fragment) => {
    expect(parseCodeRef(ref)).toEqual({ repositoryId: R, path, fragment });
  });

  it.each([
    ['issue:i1', { kind: 'issue', ref: 'i1' }],
    [`code:${R}:a.ts`, { kind: 'code', ref: `${R}:a.ts` }],
    ['issue:', null],
    ['ticket:1', null],
    ['nocolon', null],
  ])('reads the key %s', (key, expected) => {
    expect(parseEntityKey(key)).toEqual(expected);
  });
});

describe('linksOfEntity', () => {
  it('gives targets as outgoing and sources as incoming, each entity once with the first direction', () => {
    const links = [
      link('issue', 'i1', 'issue', 'i2', 'mention'),
      link('issue', 'i2', 'issue', 'i1', 'other'),
      link('document', `${R}:docs/plan.md`, 'issue', 'i1', 'doc'),
      link('issue', 'i1', 'code', `${R}:a.ts`),
      link('issue', 'i9', 'issue', 'i2'),
    ];
    expect(linksOfEntity(links, 'issue', 'i1')).toEqual([
      { kind: 'issue', ref: 'i2', key: 'issue:i2', direction: 'outgoing', origin: 'mention' },
      { kind: 'document', ref: `${R}:docs/plan.md`, key: `document:${R}:docs/plan.md`, direction: 'incoming', origin: 'doc' },
      { kind: 'code', ref: `${R}:a.ts`, key: `code:${R}:a.ts`, direction: 'outgoing', origin: null },
    ]);
    expect(linksOfEntity(links, 'issue', 'i2').map((entry) => [entry.ref, entry.direction])).toEqual([
      ['i1', 'incoming'],
      ['i9', 'incoming'],
    ]);
  });
});

describe('describeEntityLink', () => {
  it.each([
    ['document', `${R}:docs/plan.md`, { label: 'The plan', short: 'plan', mono: false }],
    ['document', `${R}:docs/sub/other.md`, { label: 'other.md', short: 'other', mono: false }],
    ['document', 'docs/plan.md', null],
    ['issue', 'i1', { label: '#12 Fix login', short: '#12', mono: false }],
    ['issue', 'elsewhere', null],
    ['pull_request', 'p1', { label: '#40 Login fix', short: '#40', mono: false }],
    ['pull_request', 'p9', null],
    ['code', `${R}:src/a/main.ts#L10-L20`, { label: 'app/src/a/main.ts#L10-L20', short: 'main.ts#L10-L20', mono: true }],
    ['code', `${R}:docs/notes#word`, { label: 'app/docs/notes#word', short: 'notes#word', mono: true }],
    ['code', 'other:src/x.ts', { label: '?/src/x.ts', short: 'x.ts', mono: true }],
    ['code', 'src/x.ts', null],
    ['branch', `${R}:feature/x`, { label: 'feature/x', short: 'feature/x', mono: true }],
    ['branch', 'feature-x', null],
    ['branch', `${R}:has space`, null],
    ['commit', `${R}:0123456789abcdef`, { label: '0123456789', short: '0123456', mono: true }],
    ['commit', `${R}:not-a-hash`, null],
    ['milestone', 'm1', { label: 'Beta', short: 'Beta', mono: false }],
    ['milestone', 'm9', null],
    ['sprint', 's1', { label: 'Sprint 4', short: 'Sprint 4', mono: false }],
    ['sprint', 'closed-sprint', null],
    ['release', 'rel1', { label: 'v1.0.0', short: 'v1.0.0', mono: false }],
    ['release', 'rel2', { label: 'Named only', short: 'Named only', mono: false }],
    ['release', 'rel3', null],
    ['epic', 'e1', null],
  ])('describes %s %s', (kind, ref, expected) => {
    expect(describeEntityLink(kind, ref, context)).toEqual(expected);
  });
});

describe('entityLinkTarget', () => {
  it.each([
    ['document', `${R}:docs/guides/setup.md`, { type: 'document', path: 'docs/guides/setup.md', route: '/docs/guides/setup' }],
    ['issue', 'i1', { type: 'route', to: '/issues/i1' }],
    ['issue', 'elsewhere', null],
    ['milestone', 'm1', { type: 'route', to: '/roadmap' }],
    ['sprint', 's1', { type: 'route', to: '/sprints' }],
    ['code', `${R}:src/a/main.ts#L10-L20`, { type: 'external', url: 'https://github.com/acme/app/blob/develop/src/a/main.ts#L10-L20' }],
    ['code', `${R}:docs/notes#word`, { type: 'external', url: 'https://github.com/acme/app/blob/develop/docs/notes%23word' }],
    ['code', `${R}:src/a b.ts`, { type: 'external', url: 'https://github.com/acme/app/blob/develop/src/a%20b.ts' }],
    ['branch', `${R}:feat/x`, { type: 'external', url: 'https://github.com/acme/app/tree/feat/x' }],
    ['branch', `${R}:feat?x=1`, { type: 'external', url: 'https://github.com/acme/app/tree/feat%3Fx%3D1' }],
    ['commit', `${R}:abc1234`, { type: 'external', url: 'https://github.com/acme/app/commit/abc1234' }],
    ['commit', 'unknown-repo:abc1234', null],
    ['branch', 'nobranch', null],
    ['pull_request', 'p1', null],
    ['release', 'rel1', null],
  ])('opens %s %s', (kind, ref, expected) => {
    expect(entityLinkTarget(kind, ref, context)).toEqual(expected);
  });

  it('opens nothing outside the app without a GitHub address, or with one that is not http(s)', () => {
    for (const githubUrl of [null, 'javascript:alert(1)//', 'file:///etc']) {
      const ctx = { ...context, githubUrl };
      expect(entityLinkTarget('code', `${R}:a.ts`, ctx)).toBeNull();
      expect(entityLinkTarget('commit', `${R}:abc1234`, ctx)).toBeNull();
      expect(entityLinkTarget('branch', `${R}:main`, ctx)).toBeNull();
    }
  });

  it('falls back to the main branch for a repository without a default branch', () => {
    const ctx = { ...context, repos: [{ id: R, name: 'app', defaultBranch: null }] };
    expect(entityLinkTarget('code', `${R}:a.ts#L2`, ctx)).toEqual({ type: 'external', url: 'https://github.com/acme/app/blob/main/a.ts#L2' });
  });
});

describe('document links', () => {
  const plan = `${R}:docs/plan.md`;
  const links = [
    link('document', plan, 'issue', 'i1'),
    link('issue', 'i1', 'document', plan),
    link('document', plan, 'document', `${R}:docs/other.md`),
    link('document', `${R}:docs/other.md`, 'document', plan),
    link('document', plan, 'issue', 'gone'),
    link('sprint', 's1', 'document', plan),
    link('document', `${R}:docs/other.md`, 'code', `${R}:src/a.ts#L1`),
    link('issue', 'i1', 'pull_request', 'p1'),
  ];

  it('lists the non-document entities of one document, each once, only those that can be described', () => {
    expect(docLinkNodes(links, 'docs/plan.md', context)).toEqual([
      { id: 'issue:i1', label: '#12', kind: 'issue' },
      { id: 'sprint:s1', label: 'Sprint 4', kind: 'sprint' },
    ]);
  });

  it('makes graph references only between listed documents and other entities, each pair once', () => {
    const edges = docGraphReferences([{ path: 'docs/plan.md' }, { path: 'docs/other.md' }], links, context);
    expect(edges.map((edge) => `${edge.docPath} -> ${edge.node.id}`)).toEqual([
      'docs/plan.md -> issue:i1',
      'docs/plan.md -> sprint:s1',
      `docs/other.md -> code:${R}:src/a.ts#L1`,
    ]);
    expect(edges.some((edge) => edge.node.kind === 'document')).toBe(false);
    expect(docGraphReferences([{ path: 'docs/other.md' }], [link('document', plan, 'document', `${R}:docs/other.md`)], context)).toEqual([]);
  });
});

describe('httpUrlOrNull', () => {
  it.each([
    ['https://github.com/acme/app/releases/tag/v1', 'https://github.com/acme/app/releases/tag/v1'],
    ['http://example.test/a b', 'http://example.test/a%20b'],
    ['javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['//github.com/acme', null],
    ['not a url', null],
    ['', null],
    [null, null],
  ])('makes %j live as %j', (value, expected) => {
    expect(httpUrlOrNull(value)).toBe(expected);
  });
});
