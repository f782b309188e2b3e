import { useCallback } from 'react';
import { useSendMessage, type FailedSend } from '../../app/chat/writes';
import { chatDraftsStore, draftKey as keyOf, useDraft } from '../drafts/drafts-store';
import { returnFiles } from './returned-files';

/** Gives a failed send's text and files back to its conversation's composer. */
export function restoreFailedSend(key: string, failed: Pick<FailedSend, 'input'>): void {
  chatDraftsStore.getState().restoreFailedSend(key, failed.input.body);
  returnFiles(key, failed.input.files ?? []);
}

/**
 * What a channel's or thread's host hands its composer: the conversation's draft as the text, and
 * a send that puts text and files back when it fails.
 */
export function useConversationComposer(channelId: string, threadRootId?: string | null) {
  const key = keyOf(channelId, threadRootId);
  const value = useDraft(key);
  const send = useSendMessage(channelId, (failed) => restoreFailedSend(key, failed));
  const onValueChange = useCallback((text: string) => chatDraftsStore.getState().setDraft(key, text), [key]);
  const { mutate } = send;
  const onSend = useCallback(
    (body: string, alsoSentToChannel: boolean, files: File[]) =>
      mutate({ body, files, ...(threadRootId ? { threadRootId, alsoSentToChannel } : {}) }),
    [mutate, threadRootId],
  );
  return { value, onValueChange, onSend, draftKey: key };
}
