// Calls of the meeting functions (`meeting-note`, `call`): the action envelope, the two refusals
// the screens react to as errors of their own, and the rest as plain errors.
import type { SupabaseClient } from '@supabase/supabase-js';
import { functionErrorResponse } from '../cloud/functions';

/** The workspace has no AI credits left for this. */
export class CreditsExhaustedError extends Error {
  override readonly name = 'CreditsExhaustedError';
  constructor() {
    super('credits_exhausted');
  }
}

/** The workspace's plan does not include recording. */
export class RecordingNotAvailableError extends Error {
  override readonly name = 'RecordingNotAvailableError';
  constructor() {
    super('recording_not_available');
  }
}

export type MeetingFunction = 'meeting-note' | 'call';

/** The log context of a call: "entities/meeting-note start", "entities/call join". */
export const meetingCallContext = (fn: MeetingFunction, action: string) => `entities/${fn} ${action}`;

async function bodyText(error: unknown): Promise<string> {
  const response = functionErrorResponse(error);
  if (!response) return '';
  try {
    return await response.clone().text();
  } catch {
    return '';
  }
}

/**
 * Invokes a meeting function and answers its `result`. A refusal whose body names
 * "credits_exhausted" or "recording_not_available" throws the matching error; any other failure
 * throws an error with the call's message; an answer without `result` throws "[context] empty response".
 */
export async function invokeMeetingFunction<T>(
  client: Pick<SupabaseClient, 'functions'>,
  fn: MeetingFunction,
  body: Record<string, unknown>,
  context: string,
): Promise<T> {
  const { data, error } = await client.functions.invoke(fn, { body });
  if (error) {
    const text = await bodyText(error);
    if (text.includes('credits_exhausted')) {
      console.warn(`[${context}] credits exhausted`);
      throw new CreditsExhaustedError();
    }
    if (text.includes('recording_not_available')) {
      console.warn(`[${context}] recording not available on this plan`);
      throw new RecordingNotAvailableError();
    }
    const message = error instanceof Error ? error.message : String(error);
    console.error(`[${context}] failed:`, message, text);
    throw new Error(message, { cause: error });
  }
  if (typeof data !== 'object' || data === null || !('result' in data) || (data as { result: unknown }).result === undefined) {
    throw new Error(`[${context}] empty response`);
  }
  return (data as { result: T }).result;
}
