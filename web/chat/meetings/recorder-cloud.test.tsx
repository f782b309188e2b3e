// @vitest-environment node
import 'fake-indexeddb/auto';
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import * as kept from './kept-recordings';
import { useMeetingRecorder, type RecorderDeps } from './use-meeting-recorder';
import { useDebouncedNoteEdits } from './use-debounced-note-edits';

// The recorder against the in-process cloud: a scripted media recorder and microphone stand in for
// the browser's, the clock is the test's, and the device's kept recordings live in an in-memory
// IndexedDB.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const USER = DEMO_USERS.a.id;

let cloud: LocalCloud;
let client: SupabaseClient;
/** Uploads to refuse before they reach the cloud. */
let refuseUploads = 0;
let now = 1_700_000_000_000;

class ScriptedRecorder extends EventTarget {
  state: RecordingState = 'inactive';
  mimeType = 'audio/webm';
  start() {
    this.state = 'recording';
  }
  pause() {
    this.state = 'paused';
  }
  resume() {
    this.state = 'recording';
  }
  /** A chunk as the time slice would deliver it. */
  emit(text: string) {
    const event = new Event('dataavailable') as Event & { data: Blob };
    event.data = new Blob([text], { type: 'audio/webm' });
    this.dispatchEvent(event);
  }
  stop() {
    this.state = 'inactive';
    queueMicrotask(() => {
      this.emit('last chunk');
      this.dispatchEvent(new Event('stop'));
    });
  }
}

let recorder: ScriptedRecorder;
const released = vi.fn();
const deps: RecorderDeps = {
  client: () => client,
  capture: async () => ({ stream: {} as MediaStream, systemAudio: false, stop: released }),
  createRecorder: () => (recorder = new ScriptedRecorder()) as unknown as MediaRecorder,
  pickMimeType: () => 'audio/webm',
  now: () => now,
  keep: kept,
};

function wrapper({ children }: { children: ReactNode }) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

function renderRecorder(projectId = PROJECT, onCreditsExhausted = vi.fn()) {
  const view = renderHook(() => useMeetingRecorder({ projectId, userId: USER, withSystemAudio: false, onCreditsExhausted, deps }), { wrapper });
  return { ...view, onCreditsExhausted };
}

async function noteRow(id: string) {
  return (await cloud.db.query<{ status: string; duration_sec: number }>(`select status, duration_sec from public.meeting_note where id = $1`, [id])).rows[0];
}

async function startRecording(view: ReturnType<typeof renderRecorder>) {
  await act(() => view.result.current.start({ title: 'Planning', language: null }));
  expect(view.result.current.state.phase).toBe('recording');
  return view.result.current.state.noteId!;
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  const faulty = Object.create(cloud) as LocalCloud;
  Object.defineProperty(faulty, 'fetch', {
    value: (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      if (refuseUploads > 0 && request.method === 'POST' && request.url.includes('/storage/v1/object/meeting-audio/')) {
        refuseUploads--;
        return Promise.resolve(new Response(JSON.stringify({ statusCode: '503', error: 'unavailable', message: 'storage is unavailable' }), { status: 503 }));
      }
      return cloud.fetch(request);
    },
  });
  client = localCloudClient(faulty, memorySessionStorage());
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});
afterAll(() => cloud.close());

describe('useMeetingRecorder', () => {
  it('leaves paused time out of the elapsed time and the duration, a pause running at the stop included', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const view = renderRecorder();
    const noteId = await startRecording(view);
    now += 10_000;
    act(() => vi.advanceTimersByTime(1000));
    expect(view.result.current.state.elapsedSec).toBe(10);
    act(() => view.result.current.pause());
    now += 60_000;
    act(() => vi.advanceTimersByTime(1000));
    act(() => view.result.current.resume());
    now += 5_000;
    act(() => vi.advanceTimersByTime(1000));
    expect(view.result.current.state.elapsedSec).toBe(15);
    act(() => recorder.emit('first chunk'));
    act(() => view.result.current.pause());
    now += 30_000;
    await act(() => view.result.current.stop());

    expect(view.result.current.state.phase).toBe('idle');
    expect(await noteRow(noteId)).toEqual({ status: 'processing', duration_sec: 15 });
    const { data } = await client.storage.from('meeting-audio').download(`${PROJECT}/${noteId}/audio`);
    expect(await data!.text()).toBe('first chunklast chunk');
    expect(released).toHaveBeenCalled();
    // Finalized: nothing is kept on the device any more.
    expect(await kept.getKeptRecording(USER, noteId)).toBeUndefined();
  });

  it('stops and finalizes by itself at three hours', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const view = renderRecorder();
    const noteId = await startRecording(view);
    now += 10_799_000;
    act(() => vi.advanceTimersByTime(1000));
    expect(view.result.current.state.phase).toBe('recording');
    now += 1000;
    act(() => vi.advanceTimersByTime(1000));
    vi.useRealTimers();
    await waitFor(() => expect(view.result.current.state.phase).toBe('idle'));
    expect(warn).toHaveBeenCalledWith('[meeting-recorder] recording limit reached; finalizing automatically');
    expect(await noteRow(noteId)).toEqual({ status: 'processing', duration_sec: 10_800 });
  });

  it('finalizes a recording shorter than half a second as one second', async () => {
    const view = renderRecorder();
    const noteId = await startRecording(view);
    now += 300;
    await act(() => view.result.current.stop());
    expect(await noteRow(noteId)).toEqual({ status: 'processing', duration_sec: 1 });
  });

  it('keeps a recording whose upload failed until a retried upload finalizes it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderRecorder();
    const noteId = await startRecording(view);
    act(() => recorder.emit('kept chunk'));
    now += 42_000;
    refuseUploads = 1;
    await act(() => view.result.current.stop());
    expect(view.result.current.state).toMatchObject({ phase: 'error', noteId, errorMessage: 'storage is unavailable' });
    expect(await noteRow(noteId)).toEqual({ status: 'recording', duration_sec: 0 });
    const entry = await kept.getKeptRecording(USER, noteId);
    expect(entry).toMatchObject({ projectId: PROJECT, title: 'Planning', durationSec: 42, path: `${PROJECT}/${noteId}/audio` });
    expect(await kept.listKeptRecordings(USER, PROJECT)).toContainEqual(expect.objectContaining({ noteId }));
    expect(await kept.listKeptRecordings(DEMO_USERS.b.id, PROJECT)).toEqual([]);

    // Dismissing keeps it; a retried upload sends the same bytes and the kept duration.
    act(() => view.result.current.dismissError());
    expect(await kept.getKeptRecording(USER, noteId)).toBeDefined();
    let ok = false;
    await act(async () => {
      ok = await view.result.current.retryUpload(noteId);
    });
    expect(ok).toBe(true);
    expect(await noteRow(noteId)).toEqual({ status: 'processing', duration_sec: 42 });
    const { data } = await client.storage.from('meeting-audio').download(`${PROJECT}/${noteId}/audio`);
    expect(await data!.text()).toBe('kept chunklast chunk');
    expect(await kept.getKeptRecording(USER, noteId)).toBeUndefined();
  });

  it('reports exhausted credits at start and opens no microphone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    released.mockClear();
    const capture = vi.spyOn(deps, 'capture');
    const view = renderRecorder(LABS_PROJECT);
    await act(() => view.result.current.start({ title: '', language: null }));
    expect(view.result.current.state).toMatchObject({ phase: 'error', errorMessage: 'credits_exhausted' });
    expect(view.onCreditsExhausted).toHaveBeenCalledTimes(1);
    expect(capture).not.toHaveBeenCalled();
  });

  it('discards: the note and anything kept are gone', async () => {
    const view = renderRecorder();
    const noteId = await startRecording(view);
    act(() => recorder.emit('to be dropped'));
    await act(() => view.result.current.cancel());
    expect(view.result.current.state.phase).toBe('idle');
    expect(await noteRow(noteId)).toBeUndefined();
    expect(await kept.getKeptRecording(USER, noteId)).toBeUndefined();
  });
});

describe('useDebouncedNoteEdits', () => {
  it('saves a burst of quick edits once, 600 ms after the last, per note', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const view = renderHook(() => useDebouncedNoteEdits(save));
    for (const text of ['D', 'De', 'Dec', 'Decided']) {
      act(() => view.result.current.edit('n1', { notesMarkdown: text }));
      act(() => vi.advanceTimersByTime(300));
    }
    act(() => view.result.current.edit('n1', { title: 'Sync' }));
    act(() => view.result.current.edit('n2', { title: 'Other' }));
    expect(view.result.current.pending.n1).toEqual({ notesMarkdown: 'Decided', title: 'Sync' });
    act(() => vi.advanceTimersByTime(599));
    expect(save).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(save.mock.calls).toEqual([['n1', { notesMarkdown: 'Decided', title: 'Sync' }], ['n2', { title: 'Other' }]]);
    expect(view.result.current.pending).toEqual({});
  });

  it('drops pending edits when the page closes', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const view = renderHook(() => useDebouncedNoteEdits(save));
    act(() => view.result.current.edit('n1', { title: 'Unsent' }));
    view.unmount();
    act(() => vi.advanceTimersByTime(5000));
    expect(save).not.toHaveBeenCalled();
  });
});
