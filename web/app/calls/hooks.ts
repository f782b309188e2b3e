// A channel's call in the query cache, and the call operations over it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useIsSignedIn } from '../chat/hooks';
import { getSupabaseClient } from '../cloud/client';
import {
  createGuestLink,
  endCall,
  fetchCallNotes,
  fetchCallStatus,
  joinCall,
  rotateGuestLink,
  startCall,
  updateCallSettings,
} from './calls';
import {
  CALL_STATUS_FRESH_MS,
  callKeys,
  minutesUntil,
  type Call,
  type CallLimits,
  type CallNote,
  type CallSession,
  type CallSettingsChange,
  type CallStartSettings,
  type CallStatus,
  type GuestLink,
} from './records';

const EMPTY_NOTES: CallNote[] = [];

export function useActiveCall(channelId: string | null | undefined): {
  activeCall: Call | null;
  limits: CallLimits | null;
  isLoading: boolean;
  isError: boolean;
} {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: callKeys.status(channelId ?? ''),
    queryFn: () => fetchCallStatus(getSupabaseClient(), channelId ?? ''),
    enabled: signedIn && !!channelId,
    staleTime: CALL_STATUS_FRESH_MS,
  });
  return {
    activeCall: query.data?.call ?? null,
    limits: query.data?.limits ?? null,
    isLoading: query.isLoading,
    isError: query.isError,
  };
}

/** "join" with an expected call id, else "start" (which joins a call already running in the channel). */
export function useJoinCall(channelId: string | null | undefined, expectedCallId?: string | null) {
  const queryClient = useQueryClient();
  return useMutation<CallSession, Error, CallStartSettings>({
    mutationFn: (settings) => {
      if (!channelId) return Promise.reject(new Error('channelId is required'));
      const client = getSupabaseClient();
      return expectedCallId ? joinCall(client, channelId, expectedCallId) : startCall(client, channelId, settings);
    },
    onSuccess: (session) => {
      if (!channelId) return;
      queryClient.setQueryData<CallStatus>(callKeys.status(channelId), { call: session.call, limits: session.limits });
    },
  });
}

export function useEndCall(channelId: string | null | undefined) {
  const queryClient = useQueryClient();
  return useMutation<void, Error, string>({
    mutationFn: (callId) => endCall(getSupabaseClient(), callId),
    onSettled: () => {
      if (channelId) void queryClient.invalidateQueries({ queryKey: callKeys.status(channelId) });
    },
  });
}

export function useUpdateCallSettings(channelId: string | null | undefined) {
  const queryClient = useQueryClient();
  return useMutation<Call, Error, { callId: string; settings: CallSettingsChange }>({
    mutationFn: ({ callId, settings }) => updateCallSettings(getSupabaseClient(), callId, settings),
    onSuccess: (call) => {
      if (!channelId) return;
      queryClient.setQueryData<CallStatus>(callKeys.status(channelId), (known) => ({ call, limits: known?.limits ?? null }));
    },
  });
}

export function useGuestLink() {
  return useMutation<GuestLink, Error, string>({ mutationFn: (callId) => createGuestLink(getSupabaseClient(), callId) });
}

export function useRotateGuestLink() {
  return useMutation<GuestLink, Error, string>({ mutationFn: (callId) => rotateGuestLink(getSupabaseClient(), callId) });
}

export function useCallNotes(channelId: string | null | undefined): { notes: CallNote[]; isLoading: boolean } {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: callKeys.notes(channelId ?? ''),
    queryFn: () => fetchCallNotes(getSupabaseClient(), channelId ?? ''),
    enabled: signedIn && !!channelId,
    // Notes arrive a while after a call ends: opening the channel reads them anew.
    staleTime: 0,
  });
  return { notes: query.data ?? EMPTY_NOTES, isLoading: query.isLoading };
}

/** Minutes left until `endsAt`, recomputed at once and every minute; null without a usable time. */
export function useMinutesLeft(endsAt: string | null | undefined, now: () => number = Date.now): number | null {
  const [minutes, setMinutes] = useState(() => minutesUntil(endsAt, now()));
  useEffect(() => {
    setMinutes(minutesUntil(endsAt, now()));
    if (!endsAt) return;
    const timer = setInterval(() => setMinutes(minutesUntil(endsAt, now())), 60_000);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [endsAt]);
  return minutes;
}
