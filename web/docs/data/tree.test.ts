// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import type { AttachmentWriteResult, DocAttachment, DocEntry } from '../../app/docs/source';
import { workKeys } from '../../app/work/keys';
import { applyDocWriteToCache, newOperationId, removeDocEntry, renameDocEntry, upsertDocEntry, type AttachmentWriteVariables } from './cache-edits';
import { buildDocTree, treeEntries } from './tree';

const entry = (path: string, extra: Partial<DocEntry> = {}): DocEntry => ({ path, title: path, updatedIso: '', gitBlobSha: '', ...extra });

describe('buildDocTree', () => {
  it('emits each folder once, before the first file below it, in locale order', () => {
    const nodes = buildDocTree(['docs/b/z.md', 'docs/a.md', 'docs/b/c/d.png', 'docs/B2.md', 'docs/', 'docs/b/a.md'].map((p) => entry(p)));
    expect(nodes).toEqual([
      { path: 'a.md', name: 'a.md', kind: 'file', depth: 0 },
      { path: 'b', name: 'b/', kind: 'folder', depth: 0 },
      { path: 'b/a.md', name: 'a.md', kind: 'file', depth: 1 },
      { path: 'b/c', name: 'c/', kind: 'folder', depth: 1 },
      { path: 'b/c/d.png', name: 'd.png', kind: 'file', depth: 2 },
      { path: 'b/z.md', name: 'z.md', kind: 'file', depth: 1 },
      { path: 'B2.md', name: 'B2.md', kind: 'file', depth: 0 },
    ]);
  });

  it('lists canvases from the canvas list once, without folder markers', () => {
    const docs = [entry('docs/a.md'), entry('docs/x/.gitkeep'), entry('docs/board.canvas', { title: 'listed' })];
    const canvases = [
      { id: '1', path: 'docs/board.canvas', updated_at: 't1' },
      { id: '2', path: 'docs/plans/road.canvas', updated_at: 't2' },
      { id: '3', path: 'elsewhere/other.canvas', updated_at: 't3' },
    ];
    expect(treeEntries(docs, canvases)).toEqual([
      entry('docs/a.md'),
      entry('docs/board.canvas', { title: 'listed' }),
      { path: 'docs/plans/road.canvas', title: 'road', gitBlobSha: '', updatedIso: 't2' },
    ]);
  });
});

describe('cached-list edits', () => {
  const list = [entry('docs/a.md'), entry('docs/c.md')];
  it.each([
    ['inserts in path order', upsertDocEntry(list, entry('docs/b.md')), ['docs/a.md', 'docs/b.md', 'docs/c.md']],
    ['appends after the last', upsertDocEntry(list, entry('docs/d.md')), ['docs/a.md', 'docs/c.md', 'docs/d.md']],
    ['replaces in place', upsertDocEntry(list, entry('docs/c.md', { title: 'new' })), ['docs/a.md', 'docs/c.md']],
    ['removes', removeDocEntry(list, 'docs/a.md'), ['docs/c.md']],
    ['renames into place', renameDocEntry(list, 'docs/c.md', 'docs/0.md'), ['docs/0.md', 'docs/a.md']],
    ['leaves a missing entry', renameDocEntry(list, 'docs/x.md', 'docs/y.md'), ['docs/a.md', 'docs/c.md']],
  ])('%s', (_what, result, paths) => {
    expect(result.map((e) => e.path)).toEqual(paths);
  });

  it('replaces the entry itself', () => {
    expect(upsertDocEntry(list, entry('docs/c.md', { title: 'new' }))[1].title).toBe('new');
  });

  it('makes distinct operation ids', () => {
    expect(newOperationId()).not.toBe(newOperationId());
  });
});

describe('applyDocWriteToCache', () => {
  const P = 'p1';
  const path = 'docs/t.csv';
  const ID = '11111111-1111-4111-8111-111111111111';
  const OTHER = '22222222-2222-4222-8222-222222222222';
  const written: AttachmentWriteResult = { path, sha: 'new', merged: false, content: null };

  it.each<[string, DocEntry | null, AttachmentWriteVariables, AttachmentWriteResult, Partial<DocEntry> | 'unchanged' | 'missing']>([
    ['updates a plain entry', entry(path, { gitBlobSha: 'old' }), { path }, written, { gitBlobSha: 'new' }],
    ['takes the identity of the answer', entry(path), { path }, { ...written, identityId: ID }, { gitBlobSha: 'new', identityId: ID }],
    ['keeps away from another document of the answer', entry(path, { identityId: OTHER }), { path }, { ...written, identityId: ID }, 'unchanged'],
    ['keeps away when the answer is not the identity sent', entry(path, { identityId: ID }), { path, identityId: ID }, { ...written, identityId: OTHER }, 'unchanged'],
    ['updates the identity sent', entry(path, { identityId: ID }), { path, identityId: ID }, { ...written, identityId: ID }, { gitBlobSha: 'new' }],
    ['keeps away from a missing entry of an identity write', null, { path, identityId: ID }, written, 'missing'],
    ['keeps away from another identity', entry(path, { identityId: OTHER }), { path, identityId: ID }, written, 'unchanged'],
    ['keeps away from an entry without identity at another blob', entry(path, { gitBlobSha: 'x' }), { path, identityId: ID, sha: 'y' }, written, 'unchanged'],
    ['updates an entry without identity at the blob sent', entry(path, { gitBlobSha: 'y' }), { path, identityId: ID, sha: 'y' }, written, { gitBlobSha: 'new' }],
    ['updates an entry without identity or blob', entry(path), { path, identityId: ID, sha: 'y' }, written, { gitBlobSha: 'new' }],
  ])('%s', (_what, cached, variables, result, expected) => {
    const client = new QueryClient();
    client.setQueryData(workKeys.docs(P), cached ? [entry('docs/a.md'), cached] : [entry('docs/a.md')]);
    applyDocWriteToCache(client, P, variables, result);
    const after = client.getQueryData<DocEntry[]>(workKeys.docs(P))!.find((e) => e.path === path);
    if (expected === 'missing') expect(after).toBeUndefined();
    else if (expected === 'unchanged') expect(after).toEqual(cached);
    else expect(after).toEqual({ ...cached, ...expected });
  });

  it('stores merged text as the bytes of the new version', () => {
    const client = new QueryClient();
    client.setQueryData(workKeys.docs(P), [entry(path, { gitBlobSha: 'old' })]);
    applyDocWriteToCache(client, P, { repositoryId: 'r', path, sha: 'old' }, { ...written, merged: true, content: 'a,b\n1,2é\n' });
    const bytes = client.getQueryData<DocAttachment>(workKeys.docBlobBytes(P, 'new', path))!;
    expect(bytes).toMatchObject({ repositoryId: 'r', path, mime: 'text/csv', sha: 'new' });
    expect(new TextDecoder().decode(bytes.bytes)).toBe('a,b\n1,2é\n');
    // Nothing is stored for an answer that was not merged.
    applyDocWriteToCache(client, P, { path }, { ...written, sha: 'newer', content: 'x' });
    expect(client.getQueryData(workKeys.docBlobBytes(P, 'newer', path))).toBeUndefined();
  });
});
