import { useMemo, useRef } from 'react';
import { useEditMessage, useDeleteMessage, useTogglePin, useToggleReaction } from '../../app/chat/writes';
import type { Message, MessageReaction } from '../../app/chat/records';
import { chatNavStore } from '../nav/chat-nav-store';
import { editRetryStore } from './edit-retry';
import type { MessageHandlers } from './message-item';

/**
 * The row actions of one channel's messages. An edit with blank or unchanged text sends nothing;
 * a refused edit reopens its row in edit mode with the attempted text.
 */
export function useMessageActions(channelId: string, reactions: readonly MessageReaction[], myUserId: string | null) {
  const edit = useEditMessage(channelId);
  const remove = useDeleteMessage(channelId);
  const react = useToggleReaction(channelId);
  const pin = useTogglePin(channelId);
  const latestReactions = useRef(reactions);
  latestReactions.current = reactions;
  const { mutate: editMutate } = edit;
  const { mutate: removeMutate } = remove;
  const { mutate: reactMutate } = react;
  const { mutate: pinMutate } = pin;
  return useMemo(() => {
    const stopEdit = () => {
      chatNavStore.getState().stopEdit();
      editRetryStore.setState({ messageId: null, text: '' });
    };
    const handlers: Required<Pick<MessageHandlers, 'onToggleReaction' | 'onPickReaction' | 'onEdit' | 'onDelete' | 'onTogglePin' | 'onStartEdit' | 'onStopEdit'>> = {
      onToggleReaction: (message: Message, emoji: string, reactedByMe: boolean) => reactMutate({ messageId: message.id, emoji, reactedByMe }),
      onPickReaction: (message: Message, emoji: string) => {
        const mine = latestReactions.current.some((r) => r.messageId === message.id && r.userId === myUserId && r.emoji === emoji);
        if (!mine) reactMutate({ messageId: message.id, emoji, reactedByMe: false });
      },
      onEdit: (message: Message, text: string) => {
        const body = text.trim();
        stopEdit();
        if (body === '' || body === message.body) return;
        editMutate(
          { id: message.id, body },
          {
            onError: () => {
              editRetryStore.setState({ messageId: message.id, text });
              chatNavStore.getState().startEdit(message.id);
            },
          },
        );
      },
      onDelete: (message: Message) => removeMutate({ id: message.id }),
      onTogglePin: (message: Message, pinned: boolean) => pinMutate({ messageId: message.id, pinned }),
      onStartEdit: (message: Message) => {
        editRetryStore.setState({ messageId: null, text: '' });
        chatNavStore.getState().startEdit(message.id);
      },
      onStopEdit: stopEdit,
    };
    return handlers;
  }, [editMutate, removeMutate, reactMutate, pinMutate, myUserId]);
}
