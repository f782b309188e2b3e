import type { Message } from '../../app/chat/records';

export const THREAD_RECENT_MS = 604_800_000;

export interface MyThread {
  root: Message;
  replyCount: number;
  lastReplyAt: string;
  lastReplyAuthorId: string;
  lastReply: Message;
}

const byTime = (a: Message, b: Message) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0);

/** The threads among the loaded messages that the user started or replied to, latest reply first. */
export function myThreads(messages: readonly Message[], myUserId: string | null): MyThread[] {
  const replies = new Map<string, Message[]>();
  for (const message of messages) {
    if (message.threadRootId === null) continue;
    const list = replies.get(message.threadRootId);
    if (list) list.push(message);
    else replies.set(message.threadRootId, [message]);
  }
  const roots = new Map(messages.map((message) => [message.id, message]));
  const threads: MyThread[] = [];
  for (const [rootId, list] of replies) {
    const root = roots.get(rootId);
    if (!root || myUserId === null) continue;
    if (root.authorId !== myUserId && !list.some((reply) => reply.authorId === myUserId)) continue;
    const sorted = [...list].sort(byTime);
    const last = sorted[sorted.length - 1];
    threads.push({ root, replyCount: sorted.length, lastReplyAt: last.createdAt, lastReplyAuthorId: last.authorId, lastReply: last });
  }
  return threads.sort((a, b) => (a.lastReplyAt < b.lastReplyAt ? 1 : a.lastReplyAt > b.lastReplyAt ? -1 : 0));
}

/** Whether a thread has replies the user has not seen (see the threads page). */
export function isThreadUnread(
  thread: Pick<MyThread, 'lastReplyAt' | 'lastReplyAuthorId'>,
  threadMark: string | null | undefined,
  myUserId: string | null,
  openedAt: number,
): boolean {
  if (thread.lastReplyAuthorId === myUserId) return false;
  const last = Date.parse(thread.lastReplyAt);
  if (Number.isNaN(last)) return false;
  if (threadMark) {
    const mark = Date.parse(threadMark);
    return Number.isNaN(mark) ? false : last > mark;
  }
  return openedAt - last <= THREAD_RECENT_MS;
}
