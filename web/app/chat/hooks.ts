// Cached chat reads for the views: each hook wraps a fetcher in a query under `chatKeys`, is
// enabled only while signed in with its ids known, and answers a stable empty value until data comes.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { logger } from '../log/logger';
import { readAsUser } from '../work/shared-reads';
import {
  fetchChannel,
  fetchChannels,
  fetchChatMembers,
  fetchDmPeers,
  fetchFocusedMessages,
  fetchMessages,
  fetchMyMemberships,
  fetchPins,
  fetchReactions,
  fetchReadStates,
  fetchThreadReadStates,
  fetchUnreadSlices,
  searchMessages,
} from './fetchers';
import { chatKeys } from './keys';
import { useChannelMentionCounts } from './notifications';
import { defaultNotifyPref, focusStatus, isDmKind, type Channel, type ChatMember, type DmPeer, type Message, type MessagePin, type MessageReaction, type NotifyPref, type ReadState, type UnreadSlice } from './records';
import { chatBadge, channelUnreadState, unreadCountsFromSlices, type ChannelUnreadState } from './unread';

const EMPTY: readonly never[] = Object.freeze([]);
const EMPTY_MAP: ReadonlyMap<string, never> = new Map<string, never>();
const EMPTY_RECORD: Readonly<Record<string, string>> = Object.freeze({});

export const ATTACHMENT_URL_SECONDS = 3600;
const ATTACHMENT_URL_FRESH_MS = (ATTACHMENT_URL_SECONDS - 300) * 1000;

export function useIsSignedIn(): boolean {
  return authStore((state) => state.isAuthenticated);
}

export function useCurrentUserId(): string | null {
  return authStore((state) => state.user?.id ?? null);
}

const client = getSupabaseClient;

export function useChannels(projectId: string | null | undefined): readonly Channel[] {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: chatKeys.channels(projectId ?? ''),
    queryFn: () => fetchChannels(client(), projectId ?? ''),
    enabled: signedIn && !!projectId,
  });
  return query.data ?? EMPTY;
}

export function useChannelsLoading(projectId: string | null | undefined): boolean {
  const signedIn = useIsSignedIn();
  return useQuery({
    queryKey: chatKeys.channels(projectId ?? ''),
    queryFn: () => fetchChannels(client(), projectId ?? ''),
    enabled: signedIn && !!projectId,
    select: () => null,
    notifyOnChangeProps: ['isLoading'],
  }).isLoading;
}

export function useChannel(channelId: string | null | undefined) {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: chatKeys.channel(channelId ?? ''),
    queryFn: () => fetchChannel(client(), channelId ?? ''),
    enabled: signedIn && !!channelId,
  });
  return { channel: query.data ?? null, isLoading: query.isLoading, isError: query.isError };
}

/** A channel for a share link: fresh on every mount and only for the account that asked. */
export function useSharedChannel(channelId: string | null | undefined) {
  const userId = useCurrentUserId();
  const query = useQuery({
    queryKey: [...chatKeys.channel(channelId ?? ''), 'shared', userId ?? ''],
    queryFn: () => {
      const c = client();
      return readAsUser(c, userId ?? '', () => fetchChannel(c, channelId ?? ''));
    },
    enabled: userId !== null && !!channelId,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  return {
    channel: query.isSuccess && !query.isFetching ? (query.data ?? null) : null,
    isLoading: userId === null || query.isPending || query.isFetching,
    isError: query.isError,
  };
}

/** The channels and direct-message peers a share may go to. */
export function useShareDestinations(projectId: string | null | undefined) {
  const userId = useCurrentUserId();
  const query = useQuery({
    queryKey: [...chatKeys.channels(projectId ?? ''), 'share-destinations', userId ?? ''],
    queryFn: () => {
      const c = client();
      return readAsUser(c, userId ?? '', () => Promise.all([fetchChannels(c, projectId ?? ''), fetchDmPeers(c, projectId ?? '')]));
    },
    enabled: userId !== null && !!projectId,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const ready = query.isSuccess && !query.isFetching;
  return {
    channels: (ready ? query.data[0] : EMPTY) as readonly Channel[],
    peers: (ready ? query.data[1] : EMPTY) as readonly DmPeer[],
    isLoading: userId === null || query.isPending || query.isFetching,
    isError: query.isError,
    retry: () => void query.refetch(),
  };
}

export function useChannelMessages(channelId: string | null | undefined): readonly Message[] {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: chatKeys.messages(channelId ?? ''),
    queryFn: () => fetchMessages(client(), channelId ?? ''),
    enabled: signedIn && !!channelId,
  });
  return query.data ?? EMPTY;
}

/** True once the channel's newest messages have been read at least once. */
export function useChannelMessagesLoaded(channelId: string | null | undefined): boolean {
  const signedIn = useIsSignedIn();
  return useQuery({
    queryKey: chatKeys.messages(channelId ?? ''),
    queryFn: () => fetchMessages(client(), channelId ?? ''),
    enabled: signedIn && !!channelId,
    notifyOnChangeProps: ['isSuccess'],
  }).isSuccess;
}

export function useFocusedMessages(channelId: string | null | undefined, messageId: string | null | undefined) {
  const userId = useCurrentUserId();
  const query = useQuery({
    queryKey: [...chatKeys.focusedMessages(channelId ?? '', messageId ?? ''), userId ?? ''],
    queryFn: () => {
      const c = client();
      return readAsUser(c, userId ?? '', () => fetchFocusedMessages(c, channelId ?? '', messageId ?? ''));
    },
    enabled: userId !== null && !!channelId && !!messageId,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const messages = (query.data ?? EMPTY) as readonly Message[];
  return {
    messages,
    retry: () => void query.refetch(),
    status: focusStatus(messageId, messages, query.isPending && !!messageId, query.isError),
  };
}

export function useReactions(channelId: string | null | undefined): readonly MessageReaction[] {
  const signedIn = useIsSignedIn();
  return (
    useQuery({
      queryKey: chatKeys.reactions(channelId ?? ''),
      queryFn: () => fetchReactions(client(), channelId ?? ''),
      enabled: signedIn && !!channelId,
    }).data ?? EMPTY
  );
}

export function usePins(channelId: string | null | undefined): readonly MessagePin[] {
  const signedIn = useIsSignedIn();
  return (
    useQuery({ queryKey: chatKeys.pins(channelId ?? ''), queryFn: () => fetchPins(client(), channelId ?? ''), enabled: signedIn && !!channelId })
      .data ?? EMPTY
  );
}

export function useReadStates(): readonly ReadState[] {
  const signedIn = useIsSignedIn();
  return useQuery({ queryKey: chatKeys.readStates(), queryFn: () => fetchReadStates(client()), enabled: signedIn }).data ?? EMPTY;
}

export function useChannelLastReadAt(channelId: string | null | undefined): string | null {
  const signedIn = useIsSignedIn();
  return (
    useQuery({
      queryKey: chatKeys.readStates(),
      queryFn: () => fetchReadStates(client()),
      enabled: signedIn,
      select: (states: ReadState[]) => states.find((state) => state.channelId === channelId)?.lastReadAt ?? null,
    }).data ?? null
  );
}

export function useThreadReadStates(): Readonly<Record<string, string>> {
  const signedIn = useIsSignedIn();
  return useQuery({ queryKey: chatKeys.threadReadStates(), queryFn: () => fetchThreadReadStates(client()), enabled: signedIn }).data ?? EMPTY_RECORD;
}

export function useNotifyPrefs(): ReadonlyMap<string, NotifyPref> {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: chatKeys.myMemberships(),
    queryFn: () => fetchMyMemberships(client()),
    enabled: signedIn,
    select: (rows: { channelId: string; notifyPref: NotifyPref }[]) => new Map(rows.map((row) => [row.channelId, row.notifyPref])),
  });
  return query.data ?? (EMPTY_MAP as ReadonlyMap<string, NotifyPref>);
}

export function useNotifyPref(channelId: string | null | undefined, kind: string | null | undefined): NotifyPref {
  const prefs = useNotifyPrefs();
  return (channelId ? prefs.get(channelId) : undefined) ?? (kind ? defaultNotifyPref(kind) : 'mentions');
}

export function useChatMembers(projectId: string | null | undefined): readonly ChatMember[] {
  const signedIn = useIsSignedIn();
  return (
    useQuery({ queryKey: chatKeys.members(projectId ?? ''), queryFn: () => fetchChatMembers(client(), projectId ?? ''), enabled: signedIn && !!projectId })
      .data ?? EMPTY
  );
}

export function useDmPeers(projectId: string | null | undefined): readonly DmPeer[] {
  const signedIn = useIsSignedIn();
  return (
    useQuery({ queryKey: chatKeys.dmPeers(projectId ?? ''), queryFn: () => fetchDmPeers(client(), projectId ?? ''), enabled: signedIn && !!projectId })
      .data ?? EMPTY
  );
}

export function useMessageSearch(projectId: string | null | undefined, channels: readonly Channel[], query: string) {
  const signedIn = useIsSignedIn();
  const trimmed = query.trim();
  const ids = useMemo(() => channels.filter((channel) => !channel.archived).map((channel) => channel.id), [channels]);
  const result = useQuery({
    queryKey: chatKeys.search(projectId ?? '', trimmed),
    queryFn: () => searchMessages(client(), ids, trimmed),
    enabled: signedIn && !!projectId && trimmed !== '' && ids.length > 0,
  });
  return { results: (result.data ?? EMPTY) as readonly Message[], isLoading: result.isLoading };
}

/** A signed address of an attachment, kept for five minutes less than it lives; null when it cannot be made. */
export function useAttachmentUrl(path: string | null | undefined): string | null {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: chatKeys.attachmentUrl(path ?? ''),
    queryFn: async () => {
      const { data, error } = await client().storage.from('chat-attachments').createSignedUrl(path ?? '', ATTACHMENT_URL_SECONDS);
      if (error || !data) {
        logger.error('[entities/chat] failed to create signed url:', { error: error?.message ?? 'no address' });
        throw new Error(error?.message ?? 'no address');
      }
      return data.signedUrl;
    },
    enabled: signedIn && !!path,
    staleTime: ATTACHMENT_URL_FRESH_MS,
    gcTime: ATTACHMENT_URL_FRESH_MS,
    refetchInterval: ATTACHMENT_URL_FRESH_MS,
  });
  return query.data ?? null;
}

function useUnreadSlices(projectId: string | null | undefined, channelIds: readonly string[]): readonly UnreadSlice[] {
  const signedIn = useIsSignedIn();
  return (
    useQuery({
      queryKey: chatKeys.unreadSlices(projectId ?? ''),
      queryFn: () => fetchUnreadSlices(client(), channelIds),
      enabled: signedIn && !!projectId,
    }).data ?? EMPTY
  );
}

/** Unread channel-visible messages from others per channel (from the project of the first channel). */
export function useChannelUnreadCounts(channels: readonly Channel[]): ReadonlyMap<string, number> {
  const myUserId = useCurrentUserId();
  const projectId = channels[0]?.projectId ?? null;
  const ids = useMemo(() => channels.map((channel) => channel.id), [channels]);
  const slices = useUnreadSlices(projectId, ids);
  const readStates = useReadStates();
  return useMemo(() => (slices.length === 0 ? EMPTY_MAP : unreadCountsFromSlices(slices, readStates, myUserId)), [slices, readStates, myUserId]);
}

export function useChannelUnreadStates(channels: readonly Channel[]): ReadonlyMap<string, ChannelUnreadState> {
  const counts = useChannelUnreadCounts(channels);
  const mentions = useChannelMentionCounts();
  const prefs = useNotifyPrefs();
  return useMemo(() => {
    const states = new Map<string, ChannelUnreadState>();
    for (const channel of channels) {
      const pref = prefs.get(channel.id) ?? defaultNotifyPref(channel.kind);
      states.set(channel.id, channelUnreadState(counts.get(channel.id) ?? 0, mentions.get(channel.id) ?? 0, isDmKind(channel.kind), pref));
    }
    return states;
  }, [channels, counts, mentions, prefs]);
}

export function useChatBadge(projectId: string | null | undefined): { count: number; dot: boolean } {
  const channels = useChannels(projectId);
  const states = useChannelUnreadStates(channels);
  return useMemo(() => chatBadge(states.values()), [states]);
}
