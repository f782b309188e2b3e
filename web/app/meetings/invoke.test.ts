// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEMO_USERS, FunctionError, RawAnswer, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { CreditsExhaustedError, invokeMeetingFunction, meetingCallContext, RecordingNotAvailableError } from './invoke';

// The meeting functions' error forms against the in-process cloud: the real `meeting-note`
// function, and a `call` function standing in for the call service's refusals.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
let cloud: LocalCloud;
let client: SupabaseClient;

beforeAll(async () => {
  cloud = await startLocalCloud({
    call: {
      actions: {
        join: () => {
          throw new FunctionError(403, 'recording_not_available: the plan has no recording');
        },
        silent: () => new RawAnswer({ ok: true }),
        crash: () => {
          throw new FunctionError(500, 'the call service is down');
        },
      },
    },
  });
  client = await signedInClient(cloud, DEMO_USERS.a.email);
});
afterAll(() => cloud.close());
afterEach(() => vi.restoreAllMocks());

describe('invokeMeetingFunction', () => {
  it('answers the result of a call', async () => {
    const result = await invokeMeetingFunction<{ note: { status: string }; upload: { bucket: string } }>(
      client, 'meeting-note', { action: 'start', projectId: '00000000-0000-4000-8000-0000000000c0', title: 'x', language: null, mimeType: '' },
      meetingCallContext('meeting-note', 'start'));
    expect(result.note.status).toBe('recording');
    expect(result.upload.bucket).toBe('meeting-audio');
  });

  it.each([
    ['meeting-note', { action: 'start', projectId: LABS_PROJECT, title: '', language: null, mimeType: '' }, CreditsExhaustedError, 'credits_exhausted', '[entities/meeting-note start] credits exhausted'],
    ['call', { action: 'join' }, RecordingNotAvailableError, 'recording_not_available', '[entities/call join] recording not available on this plan'],
  ] as const)('turns a %s refusal naming the reason into its error', async (fn, body, kind, message, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = await invokeMeetingFunction(client, fn, body, meetingCallContext(fn, body.action)).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(kind);
    expect((failure as Error).message).toBe(message);
    expect(warn.mock.calls.map((c) => String(c[0]))).toContain(warning);
  });

  it('logs any other failure with its body and throws the call\'s message', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = await invokeMeetingFunction(client, 'call', { action: 'crash' }, 'entities/call crash').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(CreditsExhaustedError);
    expect((failure as Error).message).toMatch(/non-2xx/);
    const call = error.mock.calls.find((c) => c[0] === '[entities/call crash] failed:');
    expect(call?.slice(1).join(' ')).toContain('the call service is down');
  });

  it('refuses an answer without a result', async () => {
    await expect(invokeMeetingFunction(client, 'call', { action: 'silent' }, 'entities/call silent')).rejects.toThrow('[entities/call silent] empty response');
  });
});
