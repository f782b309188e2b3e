// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { appendToQuery, patchIssueInLists, removeIssueFromLists, restoreQueries, setIssueBodyInDetail, snapshotQueries } from './cache-edits';
import { workKeys } from './keys';

type Issue = { id: string; title: string; points?: number };

function seeded() {
  const client = new QueryClient();
  client.setQueryData<Issue[]>(workKeys.issues(), [{ id: 'a', title: 'A' }, { id: 'b', title: 'B' }]);
  client.setQueryData<Issue[]>(workKeys.issues('p1'), [{ id: 'a', title: 'A' }]);
  client.setQueryData(workKeys.issueDetail('a'), { id: 'a', body: 'old' });
  return client;
}

describe('cache edits', () => {
  it('patches an issue in every list and rolls back from a snapshot', () => {
    const client = seeded();
    const snapshot = snapshotQueries(client, ['work', 'issues']);
    expect(patchIssueInLists<Issue>(client, 'a', { title: 'A2' })).toBe(true);
    expect(patchIssueInLists<Issue>(client, 'b', (issue) => ({ ...issue, points: 3 }))).toBe(true);
    expect(patchIssueInLists<Issue>(client, 'zzz', { title: 'x' })).toBe(false);
    expect(client.getQueryData(workKeys.issues('p1'))).toEqual([{ id: 'a', title: 'A2' }]);
    expect(client.getQueryData(workKeys.issues())).toEqual([{ id: 'a', title: 'A2' }, { id: 'b', title: 'B', points: 3 }]);
    restoreQueries(client, snapshot);
    expect(client.getQueryData(workKeys.issues())).toEqual([{ id: 'a', title: 'A' }, { id: 'b', title: 'B' }]);
  });

  it('removes issues, replaces detail bodies and appends to lists', () => {
    const client = seeded();
    removeIssueFromLists(client, 'a');
    expect(client.getQueryData(workKeys.issues('p1'))).toEqual([]);
    setIssueBodyInDetail(client, 'a', 'new');
    expect(client.getQueryData(workKeys.issueDetail('a'))).toEqual({ id: 'a', body: 'new' });
    setIssueBodyInDetail(client, 'missing', 'x');
    expect(client.getQueryData(workKeys.issueDetail('missing'))).toBeUndefined();
    appendToQuery(client, workKeys.milestones(), { id: 'm1' });
    appendToQuery(client, workKeys.milestones(), { id: 'm2' });
    expect(client.getQueryData(workKeys.milestones())).toEqual([{ id: 'm1' }, { id: 'm2' }]);
  });
});
