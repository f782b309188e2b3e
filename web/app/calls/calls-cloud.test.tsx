// @vitest-environment node
import '../testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests } from '../cloud/client';
import { CreditsExhaustedError, RecordingNotAvailableError } from '../meetings/invoke';
import { resolveShareTarget } from '../share/resolve';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { createGuestLink, endCall, fetchCallNotes, fetchCallStatus, joinCall, startCall, updateCallSettings } from './calls';
import { useActiveCall, useCallNotes, useEndCall, useJoinCall, useUpdateCallSettings } from './hooks';
import { callKeys, callTopic, type CallStatus } from './records';
import { acquireCallTopic, type CallTopicEvent } from './topic';

// The call operations and hooks of a signed-in window against the in-process local cloud and its
// `call` function: sessions, the host's rights, the plan's refusals, guest links, call notes, the
// share link of a call and the signalling topic between two members.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
/** A channel of the labs project, made by the test: its workspace is on the free plan and out of credits. */
const LABS_CHANNEL = '00000000-0000-4000-8000-0000000000e8';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const SEEDED_CALL = '00000000-0000-4000-8000-0000000ca111';
const OFF = { sttEnabled: false, recordVideo: false, guestAccess: false };

let cloud: LocalCloud;
let demo: SupabaseClient;
let mate: SupabaseClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  await cloud.db.query(`insert into public.channel (id, project_id, kind, name, created_by) values ($1, $2, 'public', 'lab-calls', $3)`, [
    LABS_CHANNEL,
    LABS_PROJECT,
    DEMO_USERS.a.id,
  ]);
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  mate = await signedInClient(cloud, DEMO_USERS.b.email);
  authStore.getState().setAuth((await demo.auth.getSession()).data.session);
  setSupabaseClientForTests(demo);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  for (const client of [demo, mate]) await client?.removeAllChannels();
  await cloud?.close();
});
afterEach(cleanup);

function withQueries() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
  return { queryClient, wrapper };
}

describe('call operations', () => {
  it('start, join by id, host-only changes, guest links and end', async () => {
    const session = await startCall(demo, RANDOM, { ...OFF, guestAccess: false });
    expect(session.call).toMatchObject({ startedBy: DEMO_USERS.a.id, sttEnabled: false, recordVideo: false, guestAccess: false });
    expect(session.livekitUrl).toMatch(/\/livekit$/);
    expect(session.token.split('.')).toHaveLength(3);
    expect(session.limits.videoRecordingAllowed).toBe(true);

    // A teammate's "start" joins the running call; "join" needs that very call.
    expect((await startCall(mate, RANDOM, OFF)).call.id).toBe(session.call.id);
    expect((await joinCall(mate, RANDOM, session.call.id.toUpperCase())).call.id).toBe(session.call.id);
    await expect(joinCall(mate, RANDOM, SEEDED_CALL)).rejects.toThrow();
    expect((await fetchCallStatus(mate, RANDOM)).call?.id).toBe(session.call.id);

    await expect(updateCallSettings(mate, session.call.id, { guestAccess: true })).rejects.toThrow();
    await expect(createGuestLink(mate, session.call.id)).rejects.toThrow();
    const opened = await updateCallSettings(demo, session.call.id, { guestAccess: true });
    expect(opened).toMatchObject({ id: session.call.id, guestAccess: true });
    const link = await createGuestLink(mate, session.call.id);
    expect(link.callId).toBe(session.call.id);
    expect(link.token.length).toBeGreaterThan(10);

    await expect(endCall(mate, session.call.id)).rejects.toThrow();
    await endCall(demo, session.call.id);
    expect(await fetchCallStatus(mate, RANDOM)).toEqual({ call: null, limits: { videoRecordingAllowed: true } });
  });

  it('refuses video recording and AI minutes on the free plan without credits with their own errors', async () => {
    await expect(startCall(demo, LABS_CHANNEL, { ...OFF, recordVideo: true })).rejects.toBeInstanceOf(RecordingNotAvailableError);
    await expect(startCall(demo, LABS_CHANNEL, { ...OFF, sttEnabled: true })).rejects.toBeInstanceOf(CreditsExhaustedError);
    const session = await startCall(demo, LABS_CHANNEL, OFF);
    expect(session.limits.videoRecordingAllowed).toBe(false);
    expect(Date.parse(session.limits.endsAt ?? '') - Date.now()).toBeGreaterThan(44 * 60_000);
    await expect(updateCallSettings(demo, session.call.id, { recordVideo: true })).rejects.toBeInstanceOf(RecordingNotAvailableError);
    await expect(updateCallSettings(demo, session.call.id, { sttEnabled: true })).rejects.toBeInstanceOf(CreditsExhaustedError);
    await endCall(demo, session.call.id);
  });

  it('reads the channel notes newest call first, minutes before the transcript, and none for another channel', async () => {
    const notes = await fetchCallNotes(demo, GENERAL);
    expect(notes.map((n) => [n.callId, n.kind])).toEqual([
      [SEEDED_CALL, 'minutes'],
      [SEEDED_CALL, 'transcript'],
    ]);
    expect(notes[0].markdown).toContain('minutes');
    expect(await fetchCallNotes(demo, RANDOM)).toEqual([]);
  });

  it('resolves a shared call to its channel route, and an unknown call to nothing', async () => {
    await expect(resolveShareTarget({ kind: 'call', id: SEEDED_CALL }, { client: mate, resolvers: {} })).resolves.toEqual({
      kind: 'path',
      path: `/call/${GENERAL}?call=${SEEDED_CALL}`,
    });
    await expect(resolveShareTarget({ kind: 'call', id: '00000000-0000-4000-8000-00000000ffff' }, { client: mate, resolvers: {} })).resolves.toEqual({ kind: 'unavailable' });
  });
});

describe('call hooks', () => {
  it('join writes the session into the status, settings keep the limits, end refreshes it', async () => {
    const { queryClient, wrapper } = withQueries();
    const view = renderHook(
      () => ({ status: useActiveCall(GENERAL), join: useJoinCall(GENERAL), update: useUpdateCallSettings(GENERAL), end: useEndCall(GENERAL) }),
      { wrapper },
    );
    await waitFor(() => expect(view.result.current.status.isLoading).toBe(false));
    expect(view.result.current.status.activeCall).toBeNull();

    // The mutation's own answer, not `join.data`: the hook's state may render a moment after the promise settles.
    let callId = '';
    await act(async () => {
      callId = (await view.result.current.join.mutateAsync({ ...OFF, sttEnabled: true })).call.id;
    });
    await waitFor(() => expect(view.result.current.status.activeCall).toMatchObject({ id: callId, sttEnabled: true }));

    await act(() => view.result.current.update.mutateAsync({ callId, settings: { sttEnabled: false } }));
    const known = queryClient.getQueryData<CallStatus>(callKeys.status(GENERAL));
    expect(known?.call).toMatchObject({ id: callId, sttEnabled: false });
    expect(known?.limits).toEqual({ videoRecordingAllowed: true });

    await act(() => view.result.current.end.mutateAsync(callId));
    await waitFor(() => expect(view.result.current.status.activeCall).toBeNull());
  });

  it('a join without a channel fails with its own text, and the notes come sorted', async () => {
    const { wrapper } = withQueries();
    const view = renderHook(() => ({ join: useJoinCall(null), notes: useCallNotes(GENERAL) }), { wrapper });
    await expect(act(() => view.result.current.join.mutateAsync(OFF))).rejects.toThrow('channelId is required');
    await waitFor(() => expect(view.result.current.notes.notes.map((n) => n.kind)).toEqual(['minutes', 'transcript']));
  });
});

describe('the signalling topic', () => {
  it('carries a member\'s presence and the end of the call to another member', async () => {
    const heard: CallTopicEvent[] = [];
    const subscribed = (handle: { isSubscribed(): boolean }) => waitFor(() => expect(handle.isSubscribed()).toBe(true));
    const listener = acquireCallTopic(demo, callTopic(GENERAL), { onEvent: (event) => heard.push(event) }, 'test');
    const speaker = acquireCallTopic(mate, callTopic(GENERAL), {}, 'test');
    await subscribed(listener);
    await subscribed(speaker);
    expect(await speaker.send('presence', { userId: DEMO_USERS.b.id, name: 'Team Mate' })).toBe('ok');
    expect(await speaker.send('ended', {})).toBe('ok');
    await waitFor(() => expect(heard).toEqual([
      { event: 'presence', payload: { userId: DEMO_USERS.b.id, name: 'Team Mate' } },
      { event: 'ended', payload: {} },
    ]));
    // A second user of the same topic in the window shares the subscription and hears its status.
    const statuses: string[] = [];
    const second = acquireCallTopic(demo, callTopic(GENERAL), { onStatus: (status) => statuses.push(status) }, 'test');
    await waitFor(() => expect(statuses).toEqual(['SUBSCRIBED']));
    expect(second.isSubscribed()).toBe(true);
    second.release();
    expect(listener.isSubscribed()).toBe(true);
    listener.release();
    speaker.release();
  });
});
