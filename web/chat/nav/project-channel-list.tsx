import { useCallback, useMemo } from 'react';
import { useChannels, useChannelUnreadStates, useChatMembers, useCurrentUserId, useDmPeers } from '../../app/chat/hooks';
import { useCreateChannel, useCreateDm } from '../../app/chat/writes';
import { useOnlineChannelIds, useMemberStatuses } from '../../app/presence/project-presence';
import { useDraftChannelIds } from '../drafts/drafts-store';
import { chatNavStore } from './chat-nav-store';
import { ChannelList } from './channel-list';
import { useOpenChannel } from './open-channel';

/** The selected project's channel list, wired to the chat data; `onChosen` runs after a selection. */
export function ProjectChannelList({ projectId, onChosen }: { projectId: string; onChosen?(): void }) {
  const channels = useChannels(projectId);
  const states = useChannelUnreadStates(channels);
  const drafts = useDraftChannelIds();
  const peers = useDmPeers(projectId);
  const members = useChatMembers(projectId);
  const myUserId = useCurrentUserId();
  const online = useOnlineChannelIds(peers);
  const statuses = useMemberStatuses(peers);
  const active = chatNavStore((state) => state.activeChannelId);
  const openChannel = useOpenChannel();
  const create = useCreateChannel(projectId);
  const createDm = useCreateDm(projectId);
  const { mutateAsync: createAsync } = create;
  const { mutate: dmMutate } = createDm;
  const select = useCallback(
    (channelId: string) => {
      openChannel(channelId);
      onChosen?.();
    },
    [openChannel, onChosen],
  );
  const onCreate = useCallback(
    async (name: string, kind: 'public' | 'private') => {
      const channelId = await createAsync({ name, kind });
      openChannel(channelId);
    },
    [createAsync, openChannel],
  );
  const onStartDm = useCallback(
    (userIds: string[]) => {
      dmMutate(userIds, { onSuccess: (reply) => select(reply.channelId) });
    },
    [dmMutate, select],
  );
  const list = useMemo(() => channels, [channels]);
  return (
    <ChannelList
      channels={list}
      activeChannelId={active}
      unreadStates={states}
      draftChannelIds={drafts}
      onlineChannelIds={online}
      dmStatuses={statuses}
      dmPeers={peers}
      members={members}
      myUserId={myUserId}
      onSelect={select}
      onCreate={onCreate}
      onStartDm={onStartDm}
    />
  );
}
