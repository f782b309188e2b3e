// @vitest-environment node
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { RealtimeChannel as ChannelClass } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../cloud/config';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { memorySessionStorage, MemoryWebStorage } from '../testing/loopback';
import { fetchUserPreference, saveUserPreference, startPreferenceSync } from './preferences';
import { presenceStore } from './presence-store';
import { joinProjectPresence, presenceTopic } from './project-presence';

// Two real clients against the in-process cloud: the demo user runs the hooks
// with the window's client, the teammate watches the project's presence topic.
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const A = DEMO_USERS.a.id;
const B = DEMO_USERS.b.id;

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;
let watch: RealtimeChannel;
const preferenceWrites: string[] = [];

async function signIn(client: SupabaseClient, email: string) {
  const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
}

beforeAll(async () => {
  globalThis.localStorage = new MemoryWebStorage();
  cloud = await startLocalCloud();
  const counting: typeof fetch = (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.includes('/rest/v1/user_preference') && (init?.method ?? 'GET') !== 'GET') preferenceWrites.push(init?.method ?? '');
    return cloud.fetch(input, init);
  };
  demo = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: counting, webSocket: cloud.WebSocket },
  );
  await signIn(demo, DEMO_USERS.a.email);
  teammate = localCloudClient(cloud);
  await signIn(teammate, DEMO_USERS.b.email);
  setSupabaseClientForTests(demo);
  authStore.getState().setAuth((await demo.auth.getSession()).data.session);

  await teammate.realtime.setAuth((await teammate.auth.getSession()).data.session!.access_token);
  watch = teammate.channel(presenceTopic(PROJECT), { config: { private: true, presence: { key: B } } });
  watch.on('presence', { event: 'sync' }, () => {});
  await new Promise<void>((resolve, reject) =>
    watch.subscribe((status) => (status === 'SUBSCRIBED' ? resolve() : status !== 'CLOSED' && reject(new Error(status)))),
  );
  // The teammate announces a status, and a do-not-disturb flag that is not exactly true.
  await watch.track({ userId: B, status: { emoji: '🍙', text: 'At lunch' }, dnd: 'yes' });
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await teammate?.removeAllChannels();
  await demo?.removeAllChannels();
  await cloud?.close();
});

beforeEach(() => {
  localStorage.clear();
  preferenceWrites.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

let stops: Array<() => void> = [];

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  vi.restoreAllMocks();
});

/** What the shell's presence effects start for the demo user. */
function start(): () => void {
  const stopPresence = joinProjectPresence(demo, PROJECT, A);
  const stopSync = startPreferenceSync(demo, A);
  const stop = () => {
    stopPresence();
    stopSync();
  };
  stops.push(stop);
  return stop;
}

/** Resolves once `check` stops throwing; fails with its last error after 5 s. */
async function waitFor(check: () => unknown | Promise<unknown>): Promise<void> {
  const end = Date.now() + 5000;
  for (;;) {
    try {
      await check();
      return;
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
}

/** What the teammate sees the demo user announce. */
const seenFromA = () => watch.presenceState()[A]?.at(-1) as Record<string, unknown> | undefined;

describe('presence between two clients', () => {
  it("announces no status from another user's device values while the user has no saved row", async () => {
    presenceStore.setState({ myStatus: { emoji: '🤒', text: 'Out sick' }, dndUntil: '2999-01-01T00:00:00.000Z', ownerId: 'someone-else' });
    const stop = start();
    await waitFor(() => expect(seenFromA()).toMatchObject({ userId: A, status: null, dnd: false }));
    await waitFor(() => expect(presenceStore.getState().online[B]).toBeDefined());
    // The teammate's payload as validated: "yes" is not do-not-disturb.
    expect(presenceStore.getState().online[B]).toEqual({ userId: B, status: { emoji: '🍙', text: 'At lunch' }, dnd: false });
    expect(presenceStore.getState()).toMatchObject({ myStatus: null, dndUntil: null });
    stop();
    expect(presenceStore.getState().online).toEqual({});
    await waitFor(() => expect(seenFromA()).toBeUndefined());
  });

  it('lets the saved row win once, then saves a burst of changes once and announces each', async () => {
    await saveUserPreference(demo, { userId: A, status: { emoji: '📅', text: 'In a meeting' }, dndUntil: '2999-01-01T09:00:00.000Z' });
    presenceStore.getState().setMyStatus({ emoji: '🏝️', text: 'On vacation (device)' });
    const track = vi.spyOn(ChannelClass.prototype, 'track');
    start();
    await waitFor(() => expect(seenFromA()).toMatchObject({ status: { emoji: '📅', text: 'In a meeting' }, dnd: true }));
    expect(presenceStore.getState().myStatus).toEqual({ emoji: '📅', text: 'In a meeting' });
    preferenceWrites.length = 0;
    track.mockClear();

    for (const text of ['one', 'two', 'three']) presenceStore.getState().setMyStatus({ emoji: '💬', text });
    expect(track).toHaveBeenCalledTimes(3);
    await waitFor(() => expect(seenFromA()).toMatchObject({ status: { emoji: '💬', text: 'three' } }));
    await waitFor(async () => expect((await fetchUserPreference(demo, A))?.status).toEqual({ emoji: '💬', text: 'three' }));
    // Well past the save delay: still the one write.
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(preferenceWrites).toEqual(['POST']);
  });
});
