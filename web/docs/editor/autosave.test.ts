// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { randomId } from '../../app/ids/random-id';
import { resetDocSourceForTests, type DocSource } from '../../app/docs/source';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createCloudDocSource } from '../source/cloud-source';
import { Autosave, type AutosaveOptions, type AutosaveWriteRequest } from './autosave';
import { threeWayMerge } from './merge';

// The local cloud and the editor take a while on a busy machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

// The save state machine against the in-process local cloud: real writes,
// a fake clock for the debounce.

let cloud: LocalCloud;
let client: SupabaseClient;
let source: DocSource;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  source = createCloudDocSource({ client: () => client, cache: null });
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A machine writing to the cloud; each write waits for `gate` and is recorded. */
function machine(options: Partial<AutosaveOptions> & { path?: string } = {}) {
  const writes: AutosaveWriteRequest[] = [];
  let gate: Promise<void> = Promise.resolve();
  const path = options.path ?? `docs/autosave-${randomId().slice(0, 8)}.md`;
  const save = new Autosave({
    initialValue: '',
    resolvePath: () => path,
    write: async (request) => {
      writes.push(request);
      await gate;
      return source.putDocument({ repositoryId: repo, ...request });
    },
    ...options,
  });
  const hold = () => {
    let release!: () => void;
    gate = new Promise((resolve) => (release = resolve));
    return () => {
      gate = Promise.resolve();
      release();
    };
  };
  return { save, writes, path, hold };
}

const stored = async (path: string) => (await source.fetchDocumentSource(repo, path))?.markdown ?? null;

describe('autosave', () => {
  it('writes three quick keystrokes once, a second after the last', async () => {
    const { save, writes, path } = machine();
    save.onChange('a');
    await vi.advanceTimersByTimeAsync(400);
    save.onChange('ab');
    await vi.advanceTimersByTimeAsync(400);
    save.onChange('abc');
    expect(save.snapshot.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(999);
    expect(writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([{ path, markdown: 'abc' }]);
    await save.whenIdle();
    expect(save.snapshot).toMatchObject({ status: 'saved', savedPath: path, lastSavedValue: 'abc' });
    expect(await stored(path)).toBe('abc');
  });

  it('stays pending while the write runs, then saves what was typed meanwhile', async () => {
    const onFirstSave = vi.fn();
    const { save, writes, path, hold } = machine({ onFirstSave });
    const release = hold();
    save.onChange('# One');
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1);
    expect(save.snapshot).toMatchObject({ status: 'pending', saving: true });
    save.onChange('# One two');
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes).toHaveLength(1);
    release();
    await save.whenIdle();
    expect(onFirstSave).toHaveBeenCalledWith(path);
    expect(save.snapshot.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes.map((w) => w.markdown)).toEqual(['# One', '# One two']);
    // The second write carries the version the first one made.
    expect(writes[1].sha).toMatch(/^[0-9a-f]{40}$/);
    await save.whenIdle();
    expect(save.snapshot.status).toBe('saved');
    expect(await stored(path)).toBe('# One two');
  });

  it('closing during a write saves the rest at once', async () => {
    const { save, writes, path, hold } = machine();
    const release = hold();
    save.onChange('first');
    await vi.advanceTimersByTimeAsync(1000);
    save.onChange('first and more');
    const settled = save.flushAndSettle();
    release();
    await settled;
    expect(writes.map((w) => w.markdown)).toEqual(['first', 'first and more']);
    expect(await stored(path)).toBe('first and more');
  });

  it('never writes a new document of white space', async () => {
    const { save, writes } = machine();
    save.onChange('   ');
    expect(save.snapshot.status).toBe('empty');
    await vi.advanceTimersByTimeAsync(5000);
    save.flush();
    save.dispose();
    expect(writes).toHaveLength(0);
    expect(save.snapshot.status).toBe('empty');
  });

  it('reports a failed write and retries on the next edit', async () => {
    const { save, writes } = machine({ path: 'docs/../escape.md' });
    save.onChange('x');
    await vi.advanceTimersByTimeAsync(1000);
    await save.whenIdle();
    expect(save.snapshot.status).toBe('error');
    expect(save.snapshot.errorMessage).toBeTruthy();
    save.onChange('xy');
    expect(save.snapshot).toMatchObject({ status: 'pending', errorMessage: null });
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(2);
  });

  it('stops at a stale version, and saves the merge against the latest one', async () => {
    const path = `docs/conflict-${randomId().slice(0, 8)}.md`;
    const first = await source.putDocument({ repositoryId: repo, path, markdown: 'line 1\nline 2\nline 3\n' });
    const { save, writes } = machine({ path, initialValue: 'line 1\nline 2\nline 3\n', initialSha: first.sha });
    // Someone else saves first.
    await source.putDocument({ repositoryId: repo, path, markdown: 'line 1\nline 2\nline 3 theirs\n', sha: first.sha });
    save.onChange('line 1 mine\nline 2\nline 3\n');
    await vi.advanceTimersByTimeAsync(1000);
    await save.whenIdle();
    expect(save.snapshot.status).toBe('conflict');
    // Typing on saves nothing, and closing keeps the text.
    save.onChange('line 1 mine!\nline 2\nline 3\n');
    await vi.advanceTimersByTimeAsync(5000);
    save.dispose();
    expect(writes).toHaveLength(1);
    expect(save.snapshot).toMatchObject({ status: 'conflict', value: 'line 1 mine!\nline 2\nline 3\n' });

    const latest = (await source.fetchDocumentSource(repo, path))!;
    const merged = threeWayMerge(save.snapshot.lastSavedValue, save.snapshot.value, latest.markdown);
    save.onChange(merged);
    save.retry(latest.sha);
    await save.whenIdle();
    expect(writes[1]).toEqual({ path, markdown: 'line 1 mine!\nline 2\nline 3 theirs\n', sha: latest.sha });
    expect(save.snapshot.status).toBe('saved');
    expect(await stored(path)).toBe('line 1 mine!\nline 2\nline 3 theirs\n');
  });

  it('takes the text the back end merged in, keeping later typing', async () => {
    const onMergedValue = vi.fn();
    let calls = 0;
    const save = new Autosave({
      initialValue: 'a',
      initialSha: 's0',
      resolvePath: () => 'docs/x.md',
      write: async (request) => {
        calls += 1;
        // Typing goes on while the first write runs.
        if (calls === 1) save.onChange('ab!');
        return { path: request.path, sha: `s${calls}`, mergedValue: calls === 1 ? 'cab' : request.markdown };
      },
      onMergedValue,
    });
    save.onChange('ab');
    save.retry();
    await save.whenIdle();
    expect(onMergedValue).toHaveBeenCalledWith('cab!');
    expect(save.snapshot).toMatchObject({ value: 'cab!', lastSavedValue: 'cab', status: 'pending' });
    await vi.advanceTimersByTimeAsync(1000);
    await save.whenIdle();
    expect(calls).toBe(2);
    expect(save.snapshot).toMatchObject({ value: 'cab!', lastSavedValue: 'cab!', status: 'saved' });
  });
});
