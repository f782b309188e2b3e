// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parseCheckpointReview, parseCheckpointStatus, parseLegacyReview, parseRecoveryPage, parseRecoveryResult } from './checkpoints';

const hash = 'a'.repeat(64);
const review = {
  docId: 'd1', path: 'docs/a.md', operationId: 'op', head: 'h', remoteSha: 's', stateHash: hash,
  localText: 'local', remoteText: 'remote', pendingText: null,
};
const candidate = (i: number) => ({ id: `c${i}`, deletedAt: '2026-01-02T03:04:05.000Z' });

describe('answers of the review and recovery actions', () => {
  it.each([
    [{ ...review, stateHash: 'A'.repeat(64) }],
    [{ ...review, stateHash: 'a'.repeat(63) }],
    [{ ...review, localText: 'x'.repeat(1_000_001) }],
    [{ ...review, docId: 'other' }],
    [{ ...review, path: 'docs/b.md' }],
    [{ ...review, operationId: '' }],
    [{ ...review, pendingText: 5 }],
  ])('refuses the checkpoint review %#', (value) => {
    expect(() => parseCheckpointReview(value, 'd1', 'docs/a.md')).toThrow('Invalid checkpoint review');
  });

  it('accepts a review at the size limit, with or without a pending text', () => {
    expect(parseCheckpointReview({ ...review, localText: 'x'.repeat(1_000_000) }, 'd1', 'docs/a.md').localText).toHaveLength(1_000_000);
    expect(parseCheckpointReview({ ...review, pendingText: 'p' }, 'd1').pendingText).toBe('p');
  });

  it('checks legacy reviews and statuses', () => {
    const legacy = { ...review, identityId: 'i1' };
    expect(parseLegacyReview(legacy, 'd1', 'docs/a.md').identityId).toBe('i1');
    expect(() => parseLegacyReview({ ...legacy, identityId: '' }, 'd1')).toThrow('Invalid legacy review');
    expect(parseCheckpointStatus({ status: 'attention' })).toBe('attention');
    expect(() => parseCheckpointStatus({ status: 'fine' })).toThrow('Invalid checkpoint status');
  });

  it.each([
    ['51 candidates', { candidates: Array.from({ length: 51 }, (_, i) => candidate(i)), nextCursor: null }, null, 'Invalid recovery list'],
    ['no list', { nextCursor: null }, null, 'Invalid recovery list'],
    ['a cursor equal to after', { candidates: [candidate(1)], nextCursor: 'c1' }, 'c1', 'Invalid recovery cursor'],
    ['a cursor that is not the last id', { candidates: [candidate(1), candidate(2)], nextCursor: 'c1' }, null, 'Invalid recovery cursor'],
    ['a date that does not parse', { candidates: [{ id: 'x', deletedAt: 'yesterday' }], nextCursor: null }, null, 'Invalid recovery candidate'],
    ['an id of 101 characters', { candidates: [{ id: 'x'.repeat(101), deletedAt: '2026-01-01' }], nextCursor: null }, null, 'Invalid recovery candidate'],
  ])('refuses a recovery list with %s', (_name, value, after, message) => {
    expect(() => parseRecoveryPage(value, after)).toThrow(message);
  });

  it('accepts a full page with its cursor', () => {
    const page = { candidates: Array.from({ length: 50 }, (_, i) => candidate(i)), nextCursor: 'c49' };
    expect(parseRecoveryPage(page, null).nextCursor).toBe('c49');
  });

  it.each([
    [{ id: 'd1', path: 'docs/a.md', markdown: 'x', reason: 'moved' }],
    [{ id: 'd2', path: 'docs/a.md', markdown: 'x', reason: 'deleted' }],
    [{ id: 'd1', path: 'notes/a.md', markdown: 'x', reason: 'deleted' }],
    [{ id: 'd1', path: 'docs/a.md', markdown: 'x'.repeat(1_000_001), reason: 'deleted' }],
  ])('refuses the recovery answer %#', (value) => {
    expect(() => parseRecoveryResult(value, { id: 'd1' })).toThrow('Invalid document recovery response');
  });
});
