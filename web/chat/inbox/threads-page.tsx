import { useQueries } from '@tanstack/react-query';
import { useRef } from 'react';
import { useTranslations } from 'use-intl';
import { fetchMessages } from '../../app/chat/fetchers';
import { useChannels, useChatMembers, useCurrentUserId, useIsSignedIn, useThreadReadStates } from '../../app/chat/hooks';
import { chatKeys } from '../../app/chat/keys';
import { MemberAvatar } from '../../app/chat/member-avatar';
import { MessageBody } from '../../app/chat/message-body';
import { MessageTime } from '../../app/chat/message-time';
import { useMarkThreadRead } from '../../app/chat/read-marks';
import type { Channel, Message } from '../../app/chat/records';
import { getSupabaseClient } from '../../app/cloud/client';
import { useCurrentProject } from '../../app/context/hooks';
import { cn } from '../../app/ui/cn';
import { chatNavStore } from '../nav/chat-nav-store';
import { useOpenChannel } from '../nav/open-channel';
import { isThreadUnread, myThreads } from './my-threads';

function ChannelThreads({ channel, messages, openedAt }: { channel: Channel; messages: readonly Message[]; openedAt: number }) {
  const t = useTranslations('Threads');
  const tm = useTranslations('Messages');
  const myUserId = useCurrentUserId();
  const marks = useThreadReadStates();
  const members = useChatMembers(channel.projectId);
  const openChannel = useOpenChannel();
  const markThread = useMarkThreadRead();
  const threads = myThreads(messages, myUserId);
  if (threads.length === 0) return null;
  return (
    <section data-slot="thread-section" data-channel-id={channel.id} className="flex flex-col gap-1">
      <h2 className="text-sm font-semibold text-muted-foreground">{channel.name ? `#${channel.name}` : tm('directMessages')}</h2>
      <ul className="flex flex-col gap-1">
        {threads.map((thread) => {
          const unread = isThreadUnread(thread, marks[thread.root.id], myUserId, openedAt);
          const author = thread.root.author;
          return (
            <li key={thread.root.id}>
              <button
                type="button"
                data-slot="thread-row"
                data-unread={unread || undefined}
                className="flex w-full gap-3 rounded-lg border border-border p-3 text-left hover:bg-muted/40"
                onClick={() => {
                  openChannel(channel.id);
                  chatNavStore.getState().openThread(thread.root.id);
                  markThread.mutate({ rootId: thread.root.id, lastReadAt: thread.lastReplyAt });
                }}
              >
                <MemberAvatar user={author} size={32} />
                <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <span className="flex items-baseline gap-2 text-sm">
                    <span className={cn(unread && 'font-bold')}>{author?.displayName || author?.accountName || t('unknown')}</span>
                    <MessageTime iso={thread.root.createdAt} className="text-xs text-muted-foreground" />
                    {unread && <span role="img" aria-label={t('newReplies')} title={t('newReplies')} className="size-2 rounded-full bg-primary" />}
                  </span>
                  <MessageBody body={thread.root.body} mentions={members} className="line-clamp-2" />
                  <span className="text-xs text-muted-foreground">
                    {t('replies', { count: thread.replyCount })} · <MessageTime iso={thread.lastReplyAt} />
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** The threads the user started or replied to, per channel of the project. */
export function ThreadsPage() {
  const t = useTranslations('Threads');
  const project = useCurrentProject();
  const signedIn = useIsSignedIn();
  const channels = useChannels(project?.id ?? null);
  const openedAt = useRef(Date.now()).current;
  const lists = useQueries({
    queries: channels.map((channel) => ({
      queryKey: chatKeys.messages(channel.id),
      queryFn: () => fetchMessages(getSupabaseClient(), channel.id),
      enabled: signedIn,
    })),
  });
  return (
    <div data-slot="threads-page" className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <h1 className="text-xl font-semibold">{t('title')}</h1>
      {channels.length === 0 ? (
        <div className="py-12 text-center">
          <p className="font-medium">{t('empty')}</p>
          <p className="text-sm text-muted-foreground">{t('emptyBody')}</p>
        </div>
      ) : (
        channels.map((channel, index) => <ChannelThreads key={channel.id} channel={channel} messages={lists[index]?.data ?? []} openedAt={openedAt} />)
      )}
    </div>
  );
}
