import log from 'loglevel';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Project, Workspace } from '../work/records';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, waitFor } from '@testing-library/react';
import { authStore } from '../auth/auth-store';
import { workKeys } from '../work/keys';
import { DocSourceKindSync, docSourceKindPairs } from './kind-sync';
import { countMetric, endMetric, startMetric } from './metrics';
import {
  docSourceKindForProject,
  docSourceKindForRepo,
  getDocSource,
  registerDocSourceKinds,
  resetDocSourceForTests,
  setDocSource,
  type DocSource,
} from './source';

afterEach(() => {
  resetDocSourceForTests();
  vi.restoreAllMocks();
});

const localSource = { ...getDocSource(), kind: 'local' } as DocSource;

describe('installation and kinds', () => {
  it('is of the cloud kind before installation and refuses calls', async () => {
    expect(getDocSource().kind).toBe('cloud');
    await expect(getDocSource().listDocEntries('p')).rejects.toThrow('no document source is installed');
  });

  it('gives unregistered ids the installed kind and keeps the last registration', () => {
    setDocSource(localSource);
    expect(docSourceKindForRepo('r1')).toBe('local');
    registerDocSourceKinds({ repos: [['r1', 'cloud']], projects: [['p1', 'cloud']] });
    registerDocSourceKinds({ repos: [['r1', 'local'], ['r2', 'cloud']] });
    expect([docSourceKindForRepo('r1'), docSourceKindForRepo('r2'), docSourceKindForProject('p1'), docSourceKindForProject('p2')]).toEqual([
      'local',
      'cloud',
      'cloud',
      'local',
    ]);
  });
});

describe('docSourceKindPairs', () => {
  const workspace = (id: string, provider: string) => ({ id, provider }) as Workspace;
  const project = (id: string, workspaceId: string, repos: string[]) =>
    ({ id, workspaceId, repos: repos.map((r) => ({ id: r, name: r, isDocs: false, defaultBranch: 'main' })) }) as unknown as Project;
  const workspaces = [workspace('w-gh', 'github'), workspace('w-gl', 'gitlab'), workspace('w-none', '')];
  const projects = [project('p1', 'w-gh', ['r1', 'r2']), project('p2', 'w-gl', ['r3']), project('p3', 'w-none', ['r4']), project('p4', 'w-missing', [])];

  it.each([
    ['local', { projects: [['p1', 'local'], ['p2', 'cloud']], repos: [['r1', 'local'], ['r2', 'local'], ['r3', 'cloud']] }],
    ['cloud', { projects: [['p1', 'cloud'], ['p2', 'cloud']], repos: [['r1', 'cloud'], ['r2', 'cloud'], ['r3', 'cloud']] }],
  ] as const)('with a %s source installed', (installed, pairs) => {
    expect(docSourceKindPairs(projects, workspaces, installed)).toEqual(pairs);
  });
});

describe('DocSourceKindSync', () => {
  it('records the kinds of the cached projects once they are known', async () => {
    setDocSource(localSource);
    authStore.setState({ isAuthenticated: true });
    // Fresh for good: the lists come from the cache alone.
    const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity } } });
    client.setQueryData(workKeys.workspaces(), [{ id: 'w1', provider: 'github' }, { id: 'w2', provider: 'gitlab' }]);
    client.setQueryData(workKeys.projects(), [
      { id: 'p1', workspaceId: 'w1', repos: [{ id: 'r1' }] },
      { id: 'p2', workspaceId: 'w2', repos: [{ id: 'r2' }] },
    ]);
    try {
      render(
        <QueryClientProvider client={client}>
          <DocSourceKindSync />
        </QueryClientProvider>,
      );
      await waitFor(() => expect(docSourceKindForRepo('r2')).toBe('cloud'));
      expect([docSourceKindForRepo('r1'), docSourceKindForProject('p1'), docSourceKindForProject('p2')]).toEqual(['local', 'local', 'cloud']);
    } finally {
      authStore.getState().reset();
    }
  });
});

describe('metrics', () => {
  it('logs a duration for a started metric once, and nothing without a start', () => {
    const sink = log.getLogger('vexlor');
    const level = sink.getLevel();
    sink.setLevel('info', false);
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    try {
      expect(endMetric('docs.open.first_paint', 'docs/a.md')).toBeUndefined();
      expect(info).not.toHaveBeenCalled();
      startMetric('docs.open.first_paint', 'docs/a.md');
      const duration = endMetric('docs.open.first_paint', 'docs/a.md', { surface: 'markdown' });
      expect(duration).toBeGreaterThanOrEqual(0);
      expect(endMetric('docs.open.first_paint', 'docs/a.md')).toBeUndefined();
      countMetric('docs.open.github_calls', { path: 'docs/a.png' });
      expect(info.mock.calls.map((c) => String(c[0]))).toEqual([
        `[component=docs-metrics name=docs.open.first_paint durationMs=${duration} key=docs/a.md attrs={"surface":"markdown"}] docs.metric`,
        '[component=docs-metrics name=docs.open.github_calls count=1 attrs={"path":"docs/a.png"}] docs.metric',
      ]);
    } finally {
      sink.setLevel(level, false);
    }
  });
});
