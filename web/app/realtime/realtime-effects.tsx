import { useCurrentProject } from '../context/hooks';
import { extensions, type ChatRealtimeHook } from '../extensions/registry';
import { useWorkOutboxFlush } from '../outbox/work-outbox';
import { useCacheGuard } from '../query/cache-guard';
import { useNotificationLive } from './live-table';
import { useWorkRealtime } from './work-realtime';

const noChatRealtime: ChatRealtimeHook = () => {};

/**
 * The shell's live data, in this order: the cache guard, the work wake
 * channels with their catch-up, the notification channel, the chat's
 * subscription of the current project, and the work outbox flush.
 */
export function RealtimeEffects() {
  const projectId = useCurrentProject()?.id ?? null;
  // The registry is sealed before the first render: the same hook on every render.
  const useChatRealtime = extensions().chatRealtime ?? noChatRealtime;
  useCacheGuard();
  useWorkRealtime();
  useNotificationLive();
  useChatRealtime(projectId);
  useWorkOutboxFlush();
  return null;
}
