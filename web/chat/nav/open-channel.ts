import { useCallback } from 'react';
import { useRouter } from '../../app/router/nav-adapter';
import { chatNavStore } from './chat-nav-store';

/** Selects a channel and pushes its address, so back and forward move between channels. */
export function useOpenChannel(): (channelId: string) => void {
  const { push } = useRouter();
  return useCallback(
    (channelId: string) => {
      chatNavStore.getState().setActiveChannel(channelId);
      push(`/messages/${encodeURIComponent(channelId)}`);
    },
    [push],
  );
}
