import type { BadgeValue } from '../app/extensions/registry';
import { useChatBadge } from '../app/chat/hooks';

/** A project's chat badge for the sidebar: the count of mentions, else a dot for plain unread messages. */
export function useProjectMessagesBadge(projectId: string): BadgeValue {
  const { count, dot } = useChatBadge(projectId);
  return count > 0 ? count : dot ? 'dot' : null;
}
