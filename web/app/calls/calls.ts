// The `call` function's actions and the read of a channel's call notes.
import type { SupabaseClient } from '@supabase/supabase-js';
import { logger } from '../log/logger';
import { invokeMeetingFunction, meetingCallContext } from '../meetings/invoke';
import {
  CALL_NOTE_COLUMNS,
  callNoteFromRow,
  sortCallNotes,
  type Call,
  type CallLimits,
  type CallNote,
  type CallNoteRow,
  type CallSession,
  type CallSettingsChange,
  type CallStartSettings,
  type CallStatus,
  type GuestLink,
} from './records';

export type CallClient = Pick<SupabaseClient, 'functions' | 'from'>;

const invoke = <T>(client: CallClient, action: string, body: Record<string, unknown>) =>
  invokeMeetingFunction<T>(client, 'call', { action, ...body }, meetingCallContext('call', action));

/** Starts a call in the channel, or joins the one already running there. */
export function startCall(client: CallClient, channelId: string, settings: CallStartSettings): Promise<CallSession> {
  return invoke<CallSession>(client, 'start', { channelId, ...settings });
}

/** Joins the channel's call when it is still `expectedCallId`. */
export function joinCall(client: CallClient, channelId: string, expectedCallId: string): Promise<CallSession> {
  return invoke<CallSession>(client, 'join', { channelId, expectedCallId });
}

export async function fetchCallStatus(client: CallClient, channelId: string): Promise<CallStatus> {
  const result = await invoke<{ call?: Call | null; limits?: CallLimits | null }>(client, 'status', { channelId });
  return { call: result.call ?? null, limits: result.limits ?? null };
}

export async function endCall(client: CallClient, callId: string): Promise<void> {
  // The action answers nothing worth reading; an empty reply is no failure.
  await invoke<unknown>(client, 'end', { callId }).catch((error: unknown) => {
    if (error instanceof Error && error.message.endsWith('empty response')) return;
    throw error;
  });
}

export async function updateCallSettings(client: CallClient, callId: string, settings: CallSettingsChange): Promise<Call> {
  // The updated call, answered as it is or wrapped as {call}.
  const result = await invoke<Call | { call: Call }>(client, 'update_settings', { callId, ...settings });
  return 'call' in result && typeof result.call === 'object' && result.call !== null ? result.call : (result as Call);
}

export function createGuestLink(client: CallClient, callId: string): Promise<GuestLink> {
  return invoke<GuestLink>(client, 'guest_link', { callId });
}

export function rotateGuestLink(client: CallClient, callId: string): Promise<GuestLink> {
  return invoke<GuestLink>(client, 'guest_link_rotate', { callId });
}

/** The channel's call notes in display order. */
export async function fetchCallNotes(client: CallClient, channelId: string): Promise<CallNote[]> {
  const { data, error } = await client
    .from('call_note')
    .select(CALL_NOTE_COLUMNS)
    .eq('call.channel_id', channelId)
    .order('created_at', { ascending: false });
  if (error) {
    logger.error('[entities/call] failed to fetch call notes:', { error: error.message });
    throw new Error(error.message);
  }
  return sortCallNotes(((data ?? []) as unknown as CallNoteRow[]).map(callNoteFromRow));
}
