// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudClient } from '../cloud/client';
import { validateSelection } from '../context/validate-selection';
import { createWorkNavStore } from '../context/work-nav-store';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { memorySessionStorage, MemoryWebStorage } from '../testing/loopback';
import type { Workspace } from '../work/records';
import { fetchWorkspaces } from '../work/fetchers';
import { adoptAccount, beginAddAccount, removeAccount, switchAccount } from './account-actions';
import { accountsStore, type AccountStorage } from './accounts-store';
import { adoptLiveUser, applyPendingWorkspace, providerLog, syncWorkspaceCache } from './provider-steps';
import {
  ACCOUNTS_KEY,
  displayNameFor,
  localStoreAdaptor,
  readAccounts,
  readActiveId,
  readWorkspaceCache,
  removeAccountRecords,
  setActiveId,
  setPendingWorkspace,
  upsertAccount,
  workspacesKey,
  writeWorkspaceCache,
  type AccountEntry,
  type KeyValueStore,
} from './registry';
import { createStashStore, stashKey } from './stash';
import { mergeSwitcherWorkspaces } from './switcher';

const A = DEMO_USERS.a;
const B = DEMO_USERS.b;
const SHARED_WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
// The teammate's own workspace in the demo data.
const GUESTS_WORKSPACE = '00000000-0000-4000-8000-0000000000b2';
const LABS_WORKSPACE = '00000000-0000-4000-8000-0000000000b1';

let cloud: LocalCloud;
const clients: CloudClient[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
}, 180_000);

afterAll(async () => {
  for (const client of clients) await client.removeAllChannels();
  await cloud?.close();
});

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

/** A window: local storage, the session storage shared by the live session and the stashes, and its client. */
function makeWindow() {
  const web = new MemoryWebStorage();
  const local = localStoreAdaptor(web);
  const secrets = memorySessionStorage();
  const storage: AccountStorage = { local, stashes: createStashStore(local, secrets) };
  const client = localCloudClient(cloud, secrets);
  clients.push(client);
  return { web, local, secrets, storage, client };
}

async function signIn(client: CloudClient, email: string) {
  const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
}

async function liveUserId(client: CloudClient): Promise<string | null> {
  const { data } = await client.auth.getUser();
  return data.user?.id ?? null;
}

const stashKeys = (secrets: { items: Map<string, string> }) => [...secrets.items.keys()].filter((key) => key.startsWith('vexlor-account-session.'));

/** A signed in, then B added through the add-account flow, B live. */
async function twoAccounts() {
  const win = makeWindow();
  await signIn(win.client, A.email);
  const a = adoptAccount(win.storage, { userId: A.id, email: A.email, displayName: 'demo' });
  expect(await beginAddAccount(win.storage, win.client)).toEqual(a);
  await signIn(win.client, B.email);
  const b = adoptAccount(win.storage, { userId: B.id, email: B.email, displayName: 'teammate' });
  return { ...win, a, b };
}

describe('registry', () => {
  const entry = (n: number): AccountEntry => ({ localId: `l${n}`, userId: `u${n}`, email: `user${n}@example.test`, displayName: `user${n}` });
  type Case = {
    name: string;
    stored?: string;
    act?: (local: KeyValueStore) => void;
    accounts: AccountEntry[];
    active?: string | null;
    /** An account whose workspace cache must be gone. */
    removed?: string;
    warning?: string;
  };
  const three = JSON.stringify([entry(1), entry(2), entry(3)]);
  const cases: Case[] = [
    { name: 'corrupt JSON reads as empty', stored: '[{"localId":', accounts: [], warning: 'account registry: corrupted accounts json, resetting' },
    { name: 'a value that is not a list reads as empty', stored: '{"localId":"l1"}', accounts: [] },
    { name: 'entries of the wrong shape are dropped', stored: JSON.stringify([entry(1), { localId: 'x' }, 7]), accounts: [entry(1)] },
    {
      name: 'an upsert of a known user keeps its localId and place',
      stored: three,
      act: (local) => upsertAccount(local, { userId: 'u2', email: 'renamed@example.test', displayName: 'renamed' }),
      accounts: [entry(1), { localId: 'l2', userId: 'u2', email: 'renamed@example.test', displayName: 'renamed' }, entry(3)],
    },
    {
      name: 'removing the active account clears the active id',
      stored: three,
      act: (local) => {
        setActiveId(local, 'l2');
        removeAccountRecords(local, 'l2');
      },
      accounts: [entry(1), entry(3)],
      active: null,
      removed: 'l2',
    },
    {
      name: 'removing an inactive account leaves the active one',
      stored: three,
      act: (local) => {
        setActiveId(local, 'l1');
        removeAccountRecords(local, 'l3');
      },
      accounts: [entry(1), entry(2)],
      active: 'l1',
      removed: 'l3',
    },
    {
      name: 'removing the last account leaves an empty registry',
      stored: JSON.stringify([entry(1)]),
      act: (local) => {
        setActiveId(local, 'l1');
        removeAccountRecords(local, 'l1');
      },
      accounts: [],
      active: null,
      removed: 'l1',
    },
  ];
  it.each(cases)('$name', ({ stored, act, accounts, active, removed, warning }) => {
    const web = new MemoryWebStorage();
    const local = localStoreAdaptor(web);
    if (stored !== undefined) web.setItem(ACCOUNTS_KEY, stored);
    for (const id of ['l1', 'l2', 'l3']) writeWorkspaceCache(local, id, [{ id: `w-${id}`, name: 'W', mark: 'W', subtitle: '' }]);
    act?.(local);
    expect(readAccounts(local)).toEqual(accounts);
    if (active !== undefined) expect(readActiveId(local)).toBe(active);
    for (const id of ['l1', 'l2', 'l3']) expect(web.getItem(workspacesKey(id)) === null).toBe(id === removed);
    if (warning) expect(warn).toHaveBeenCalledWith(expect.stringContaining(warning));
  });

  it('a new user gets a fresh localId at the end', () => {
    const local = localStoreAdaptor(new MemoryWebStorage());
    const first = upsertAccount(local, { userId: 'u1', email: 'a@x.test', displayName: 'a' });
    const second = upsertAccount(local, { userId: 'u2', email: 'b@x.test', displayName: 'b' });
    expect(second.localId).not.toBe(first.localId);
    expect(readAccounts(local).map((e) => e.userId)).toEqual(['u1', 'u2']);
  });

  it('drops a corrupt workspace cache with its warning', () => {
    const web = new MemoryWebStorage();
    web.setItem(workspacesKey('l1'), 'not json');
    expect(readWorkspaceCache(localStoreAdaptor(web), 'l1')).toEqual([]);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('account registry: corrupted workspace cache, dropping'));
    expect(web.getItem(workspacesKey('l1'))).toBeNull();
  });

  it.each([
    ['ann@example.test', 'ann'],
    ['@example.test', '@example.test'],
    ['no-at-sign', 'no-at-sign'],
    ['a@b@c', 'a'],
  ])('display name of %s is %s', (email, name) => {
    expect(displayNameFor(email)).toBe(name);
  });

  it('without local storage nothing is read or kept', () => {
    const local = localStoreAdaptor(undefined);
    upsertAccount(local, { userId: 'u1', email: 'a@x.test', displayName: 'a' });
    expect(readAccounts(local)).toEqual([]);
  });

  it('hydrate reads the registry, the active id and every cache', () => {
    const { storage, local } = makeWindow();
    const e = upsertAccount(local, { userId: 'u1', email: 'a@x.test', displayName: 'a' });
    setActiveId(local, e.localId);
    writeWorkspaceCache(local, e.localId, [{ id: 'w1', name: 'One', mark: 'O', subtitle: 's' }]);
    accountsStore.getState().hydrate(storage);
    expect(accountsStore.getState()).toMatchObject({ accounts: [e], activeId: e.localId, workspacesByAccount: { [e.localId]: [{ id: 'w1' }] } });
  });
});

describe('switching accounts against the local cloud', () => {
  it('goes A -> B -> A without a password, each stash kept only while its account is not live', async () => {
    const { storage, client, secrets, web, a, b } = await twoAccounts();
    expect(await liveUserId(client)).toBe(B.id);
    expect(stashKeys(secrets)).toEqual([stashKey(a.localId)]);

    expect(await switchAccount(storage, client, a.localId)).toEqual({ ok: true, value: undefined });
    expect(await liveUserId(client)).toBe(A.id);
    expect(readActiveId(storage.local)).toBe(a.localId);
    expect(stashKeys(secrets)).toEqual([stashKey(b.localId)]);
    expect((await fetchWorkspaces(client)).map((w) => w.id)).toEqual([SHARED_WORKSPACE, LABS_WORKSPACE]);

    expect((await switchAccount(storage, client, b.localId)).ok).toBe(true);
    expect(await liveUserId(client)).toBe(B.id);
    expect((await fetchWorkspaces(client)).map((w) => w.id)).toEqual([SHARED_WORKSPACE, GUESTS_WORKSPACE]);

    expect((await switchAccount(storage, client, a.localId)).ok).toBe(true);
    expect(await liveUserId(client)).toBe(A.id);
    expect(readAccounts(storage.local).map((e) => e.localId)).toEqual([a.localId, b.localId]);

    // No token ever reached local storage.
    const tokens = [...secrets.items.values()].flatMap((text) => {
      const value = JSON.parse(text) as Record<string, unknown>;
      return [value.access_token, value.refresh_token, value.accessToken, value.refreshToken].filter((t): t is string => typeof t === 'string');
    });
    expect(tokens.length).toBeGreaterThanOrEqual(4);
    const localText = Array.from({ length: web.length }, (_, i) => web.getItem(web.key(i)!)).join('\n');
    for (const token of tokens) expect(localText).not.toContain(token);
  });

  const expiredJwt = (sub: string) => {
    const part = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
    return `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub, exp: 1, role: 'authenticated' })}.sig`;
  };

  it.each([
    ['a revoked session with a live access token', false],
    ['an expired access token and a revoked refresh token', true],
  ])('a refused target (%s) leaves A signed in and B asking for a new sign-in', async (_name, expireAccess) => {
    const { storage, client, secrets, a, b } = await twoAccounts();
    expect((await switchAccount(storage, client, a.localId)).ok).toBe(true);
    // B's sessions end elsewhere: its stashed tokens are dead.
    const elsewhere = makeWindow().client;
    await signIn(elsewhere, B.email);
    await elsewhere.auth.signOut({ scope: 'global' });
    if (expireAccess) {
      const stash = JSON.parse(secrets.items.get(stashKey(b.localId))!) as { accessToken: string; refreshToken: string };
      secrets.items.set(stashKey(b.localId), JSON.stringify({ ...stash, accessToken: expiredJwt(B.id) }));
    }

    const result = await switchAccount(storage, client, b.localId);
    expect(result).toEqual({ ok: false, error: { kind: 'restore-failed', message: 'failed to restore target session' } });
    expect(await liveUserId(client)).toBe(A.id);
    expect(readActiveId(storage.local)).toBe(a.localId);
    expect((await fetchWorkspaces(client)).map((w) => w.id)).toEqual([SHARED_WORKSPACE, LABS_WORKSPACE]);
    expect(stashKeys(secrets)).toEqual([]);

    expect(await switchAccount(storage, client, b.localId)).toEqual({
      ok: false,
      error: { kind: 'no-stash', message: `no stashed session for account ${b.localId}` },
    });
    expect(await liveUserId(client)).toBe(A.id);
  });

  it('moves legacy stashes out of local storage before the first switch', async () => {
    const { storage, client, secrets, web, a, b } = await twoAccounts();
    // An earlier version kept A's stash in local storage.
    const stash = secrets.items.get(stashKey(a.localId))!;
    secrets.items.delete(stashKey(a.localId));
    web.setItem(`vexlor.acct.${a.localId}.session`, stash);
    web.setItem('vexlor.acct.broken.session', '{not json');
    const fresh: AccountStorage = { local: storage.local, stashes: createStashStore(storage.local, secrets) };

    expect((await switchAccount(fresh, client, a.localId)).ok).toBe(true);
    expect(await liveUserId(client)).toBe(A.id);
    expect(web.getItem(`vexlor.acct.${a.localId}.session`)).toBeNull();
    expect(web.getItem('vexlor.acct.broken.session')).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('account registry: corrupted stashed session, dropping'));
    expect(stashKeys(secrets)).toEqual([stashKey(b.localId)]);
  });

  it('removing an inactive account touches nothing else; removing the active one switches to the first left', async () => {
    const { storage, client, secrets, a, b } = await twoAccounts();
    writeWorkspaceCache(storage.local, a.localId, [{ id: SHARED_WORKSPACE, name: 'vexlor-demo', mark: 'V', subtitle: '' }]);
    expect(await removeAccount(storage, client, a.localId)).toEqual({ ok: true, value: { wasActive: false } });
    expect(readAccounts(storage.local)).toEqual([b]);
    expect(readWorkspaceCache(storage.local, a.localId)).toEqual([]);
    expect(stashKeys(secrets)).toEqual([]);
    expect(await liveUserId(client)).toBe(B.id);
    expect(readActiveId(storage.local)).toBe(b.localId);

    const again = await twoAccountsFrom(storage, client);
    expect(await removeAccount(storage, client, again.b.localId)).toEqual({ ok: true, value: { wasActive: true } });
    expect(await liveUserId(client)).toBe(A.id);
    expect(readActiveId(storage.local)).toBe(again.a.localId);
  });

  it('removing the last account signs out on this device only', async () => {
    const { storage, client, secrets } = makeWindow();
    const elsewhere = makeWindow().client;
    await signIn(elsewhere, A.email);
    await signIn(client, A.email);
    const a = adoptAccount(storage, { userId: A.id, email: A.email, displayName: 'demo' });
    expect(await removeAccount(storage, client, a.localId)).toEqual({ ok: true, value: { wasActive: true } });
    expect((await client.auth.getSession()).data.session).toBeNull();
    expect([...secrets.items.keys()]).toEqual([]);
    expect(readAccounts(storage.local)).toEqual([]);
    // The session of the other device is still valid.
    expect(await liveUserId(elsewhere)).toBe(A.id);
  });
});

/** Adds A again beside the live B of a window (A through the add flow, from B). */
async function twoAccountsFrom(storage: AccountStorage, client: CloudClient) {
  const b = (await beginAddAccount(storage, client))!;
  await signIn(client, A.email);
  const a = adoptAccount(storage, { userId: A.id, email: A.email, displayName: 'demo' });
  expect(b.userId).toBe(B.id);
  const switched = await switchAccount(storage, client, b.localId);
  expect(switched.ok).toBe(true);
  return { a, b };
}

describe('the provider steps', () => {
  it('adopts a signed-in user once and keeps a known localId', async () => {
    const { storage, client, local } = makeWindow();
    await signIn(client, A.email);
    const known = upsertAccount(local, { userId: A.id, email: A.email, displayName: 'demo' });
    const info = vi.spyOn(providerLog, 'info');
    const adopted = await adoptLiveUser(storage, client);
    expect(adopted?.localId).toBe(known.localId);
    expect(readActiveId(local)).toBe(known.localId);
    expect(info).toHaveBeenCalledExactlyOnceWith('adopted active session into account registry', { userId: A.id });
    expect(await adoptLiveUser(storage, client)).toBeNull();
    expect(await adoptLiveUser(storage, client, () => false)).toBeNull();
  });

  it('keeps the active account cache equal to the live list, and only for the live user', async () => {
    const { storage, client, local } = makeWindow();
    await signIn(client, A.email);
    const a = adoptAccount(storage, { userId: A.id, email: A.email, displayName: 'demo' });
    const live = await fetchWorkspaces(client);
    expect(syncWorkspaceCache(storage, A.id, live)).toBe(true);
    expect(readWorkspaceCache(local, a.localId).map((w) => w.id)).toEqual([SHARED_WORKSPACE, LABS_WORKSPACE]);
    expect(syncWorkspaceCache(storage, A.id, live)).toBe(false);
    expect(syncWorkspaceCache(storage, B.id, live.slice(0, 1))).toBe(false);
    expect(readWorkspaceCache(local, a.localId)).toHaveLength(2);
  });

  it('applies the pending workspace once, even when it no longer exists', () => {
    const { storage, local } = makeWindow();
    const store = createWorkNavStore();
    setPendingWorkspace(local, 'gone-workspace');
    expect(applyPendingWorkspace(storage, store.getState().requestScope)).toBe('gone-workspace');
    expect(store.getState().pendingScope).toEqual({ workspaceId: 'gone-workspace', projectId: '' });
    const change = validateSelection({
      workspaceId: '',
      projectId: '',
      pendingScope: store.getState().pendingScope,
      workspaces: [{ id: SHARED_WORKSPACE, accountId: 'default' }],
      projects: [],
    });
    expect(change).toEqual({ clearPending: true });
    store.getState().clearPendingScope();
    expect(applyPendingWorkspace(storage, store.getState().requestScope)).toBeNull();
    expect(store.getState().pendingScope).toBeNull();
  });
});

describe('the switcher list', () => {
  const ws = (id: string, name = id) => ({ id, name, mark: name[0].toUpperCase(), subtitle: '' });
  const accounts: AccountEntry[] = [
    { localId: 'la', userId: 'ua', email: 'a@x.test', displayName: 'a' },
    { localId: 'lb', userId: 'ub', email: 'b@x.test', displayName: 'b' },
    { localId: 'lc', userId: 'uc', email: 'c@x.test', displayName: 'c' },
  ];
  it.each([
    {
      name: 'a shared workspace is listed once, under the live account',
      activeId: 'lb',
      live: [ws('shared'), ws('b-only')],
      caches: { la: [ws('shared'), ws('a-only')], lc: [ws('c-only'), ws('a-only')] },
      expected: [
        ['a-only', 'la', true],
        ['shared', 'lb', false],
        ['b-only', 'lb', false],
        ['c-only', 'lc', true],
      ],
    },
    {
      name: 'a live user outside the registry comes first without an account',
      activeId: 'unknown',
      live: [ws('x')],
      caches: { la: [ws('x'), ws('a-only')] },
      expected: [
        ['x', '', false],
        ['a-only', 'la', true],
      ],
    },
    {
      name: 'the active account stale cache is ignored for the live list',
      activeId: 'la',
      live: [ws('fresh')],
      caches: { la: [ws('stale')] },
      expected: [['fresh', 'la', false]],
    },
  ])('$name', ({ activeId, live, caches, expected }) => {
    const merged = mergeSwitcherWorkspaces({ accounts, activeId, live, caches });
    expect(merged.map((w) => [w.id, w.accountLocalId, w.foreign])).toEqual(expected);
    for (const entry of merged.filter((w) => w.accountLocalId)) {
      expect(entry.accountLabel).toBe(accounts.find((a) => a.localId === entry.accountLocalId)!.email);
    }
  });

  it('lists the live records themselves for the live account', () => {
    const live = [{ ...ws('w1'), accountId: 'acc' } as unknown as Workspace];
    const [entry] = mergeSwitcherWorkspaces({ accounts, activeId: 'la', live, caches: {} });
    expect(entry).toMatchObject({ id: 'w1', accountId: 'acc', foreign: false });
  });
});
