import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { validateSelection, type SelectionInput } from './validate-selection';
import { createWorkNavStore, migrateWorkNav, WORK_NAV_STORAGE_KEY } from './work-nav-store';

const W1 = { id: 'w1', accountId: 'default' };
const W2 = { id: 'w2', accountId: 'default' };
const P1 = { id: 'p1', workspaceId: 'w1' };
const P2 = { id: 'p2', workspaceId: 'w1' };
const P3 = { id: 'p3', workspaceId: 'w2' };

const input = (fields: Partial<SelectionInput>): SelectionInput => ({
  workspaceId: 'w1',
  projectId: 'p1',
  pendingScope: null,
  workspaces: [W1, W2],
  projects: [P1, P2, P3],
  ...fields,
});

describe('selection validation', () => {
  it.each<[string, Partial<SelectionInput>, ReturnType<typeof validateSelection>]>([
    ['a valid selection stays', {}, {}],
    ['nothing happens before workspaces load', { workspaceId: 'gone', workspaces: [] }, {}],
    ['a workspace no longer visible gives way to the first one and its first project', { workspaceId: 'gone', projectId: 'x' }, { reset: { workspaceId: 'w1', accountId: 'default', projectId: 'p1' } }],
    ['a project of another workspace gives way to the first of this one', { projectId: 'p3' }, { setProject: 'p1' }],
    ['an empty project is filled once projects load', { projectId: '' }, { setProject: 'p1' }],
    ['a project stays while projects have not loaded', { projectId: 'p2', projects: [] }, {}],
    ['a request without workspace is dropped', { pendingScope: { workspaceId: '', projectId: 'p1' } }, { clearPending: true }],
    ['a request waits for the workspace list', { workspaces: [], pendingScope: { workspaceId: 'w2', projectId: '' } }, {}],
    ['a request for an unseen workspace is dropped', { pendingScope: { workspaceId: 'w9', projectId: '' } }, { clearPending: true }],
    ['a request for an unknown project waits for the project list', { projects: [], pendingScope: { workspaceId: 'w2', projectId: 'p3' } }, {}],
    ['a request is applied with its project', { pendingScope: { workspaceId: 'w2', projectId: 'p3' } }, { clearPending: true, switchTo: { workspaceId: 'w2', accountId: 'default', projectId: 'p3' } }],
    ['a project of another workspace is replaced by the first one', { pendingScope: { workspaceId: 'w1', projectId: 'p3' } }, { clearPending: true, switchTo: { workspaceId: 'w1', accountId: 'default', projectId: 'p1' } }],
    ['a request without project takes the first project', { pendingScope: { workspaceId: 'w2', projectId: '' } }, { clearPending: true, switchTo: { workspaceId: 'w2', accountId: 'default', projectId: 'p3' } }],
  ])('%s', (_name, fields, expected) => {
    expect(validateSelection(input(fields))).toEqual(expected);
  });
});

describe('navigation store', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => localStorage.clear());

  it('returns to the project last chosen in a workspace', () => {
    const store = createWorkNavStore();
    const { switchWorkspace, setProject } = store.getState();
    switchWorkspace('w1', 'default', 'p1');
    setProject('p2');
    switchWorkspace('w2', 'default', 'p3');
    switchWorkspace('w1', 'default');
    expect(store.getState()).toMatchObject({ workspaceId: 'w1', projectId: 'p2' });
    store.getState().switchWorkspace('w3', 'default');
    expect(store.getState().projectId).toBe('');
  });

  it('remembers allowed paths for at most 50 workspaces, least recently written dropped', () => {
    const store = createWorkNavStore();
    for (let i = 0; i < 50; i++) store.getState().setLastPathname(`ws-${i}`, `/issues/${i}`);
    store.getState().setLastPathname('ws-0', '/board');
    store.getState().setLastPathname('ws-50', '/docs');
    const paths = store.getState().lastPathnameByWorkspace;
    expect(Object.keys(paths)).toHaveLength(50);
    expect(paths['ws-1']).toBeUndefined();
    expect(paths['ws-0']).toBe('/board');
    store.getState().setLastPathname('ws-2', '/accounts/add');
    store.getState().setLastPathname('', '/issues');
    expect(store.getState().lastPathnameByWorkspace['ws-2']).toBe('/issues/2');
  });

  it('restores a version 1 record with its selection as the one remembered project', async () => {
    localStorage.setItem(
      WORK_NAV_STORAGE_KEY,
      JSON.stringify({ state: { workspaceId: 'W', projectId: 'P', density: 'compact' }, version: 1 }),
    );
    const store = createWorkNavStore();
    await store.persist.rehydrate();
    expect(store.getState()).toMatchObject({
      hydrated: true,
      workspaceId: 'W',
      projectId: 'P',
      density: 'compact',
      lastProjectByWorkspace: { W: 'P' },
      lastPathnameByWorkspace: {},
      workspaceOrder: [],
      accountId: 'default',
    });
  });

  it('writes every change back in the versioned form and reads it again', async () => {
    const store = createWorkNavStore();
    await store.persist.rehydrate();
    store.getState().switchWorkspace('w1', 'default', 'p1');
    store.getState().setSectionOpen('plan', false);
    store.getState().requestScope('w2', '');
    const stored = JSON.parse(localStorage.getItem(WORK_NAV_STORAGE_KEY) ?? 'null');
    expect(stored.version).toBe(2);
    expect(stored.state).toEqual({
      accountId: 'default',
      workspaceId: 'w1',
      projectId: 'p1',
      density: 'comfortable',
      lastProjectByWorkspace: { w1: 'p1' },
      lastPathnameByWorkspace: {},
      workspaceOrder: [],
      sectionOpen: { plan: false },
    });
    const again = createWorkNavStore();
    await again.persist.rehydrate();
    expect(again.getState()).toMatchObject({ workspaceId: 'w1', sectionOpen: { plan: false }, pendingScope: null });
  });

  it('marks itself restored even when the stored text is unreadable', async () => {
    localStorage.setItem(WORK_NAV_STORAGE_KEY, '{not json');
    const store = createWorkNavStore();
    await store.persist.rehydrate();
    expect(store.getState()).toMatchObject({ hydrated: true, workspaceId: '' });
  });

  it('fills malformed fields with defaults', () => {
    expect(migrateWorkNav({ workspaceOrder: 'x', sectionOpen: { a: 'yes', b: true }, density: 'tiny' }, 2)).toMatchObject({
      workspaceOrder: [],
      sectionOpen: { b: true },
      density: 'comfortable',
    });
  });
});
