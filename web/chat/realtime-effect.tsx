import { useChatRealtime } from '../app/chat/realtime';
import { useCurrentProject } from '../app/context/hooks';

/** Keeps the selected project's chat caches live while the shell is shown. */
export function ChatRealtimeEffect() {
  useChatRealtime(useCurrentProject()?.id);
  return null;
}
