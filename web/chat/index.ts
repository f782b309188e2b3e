import type { AppArea, BadgeValue } from '../app/extensions/registry';
import { useNotificationList } from '../app/chat/notifications';
import { useChatRealtime } from '../app/chat/realtime';
import { CallPage } from './calls/call-page';
import { registerMeetings } from './meetings';
import { showsChatSidebar } from '../app/shell/rules';
import { useMemo } from 'react';
import { useProjectMessagesBadge } from './badges';
import { NotificationsPage } from './inbox/notifications-page';
import { ThreadsPage } from './inbox/threads-page';
import { UnreadsPage } from './inbox/unreads-page';
import { MessagesPage } from './messages-page';
import { ChatSidebar } from './nav/chat-sidebar';
import { NavigationCounter } from './nav/navigation-counter';

/** Unread inbox rows of a workspace: the sidebar's inbox link, the rail tile and the narrow inbox tab. */
function useWorkspaceNotificationsBadge(workspaceId: string | undefined): BadgeValue {
  const list = useNotificationList();
  const count = useMemo(() => (workspaceId ? list.filter((note) => !note.read && note.workspaceId === workspaceId).length : 0), [list, workspaceId]);
  return count > 0 ? count : null;
}

/**
 * Chat, notifications, meeting notes and calls.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const chatArea: AppArea = {
  name: 'chat',
  register(app) {
    app.chatRealtime(useChatRealtime);
    app.badges({ projectMessages: useProjectMessagesBadge, workspaceNotifications: useWorkspaceNotificationsBadge });
    app.page('messages', MessagesPage);
    app.page('notifications', NotificationsPage);
    app.page('unreads', UnreadsPage);
    app.page('threads', ThreadsPage);
    app.sidebarOverride('chat', { matches: showsChatSidebar, component: ChatSidebar });
    app.effect('chat-navigation-counter', NavigationCounter);
    // The messages page resolves a linked channel itself (also in another workspace), and says
    // "Unable to open link" in place when the channel is gone or hidden.
    app.shareTarget('channel', async ({ id }) => `/messages/${encodeURIComponent(id)}?fromShare=1`);
    registerMeetings(app);
    // The call page: its own window on the desktop, the "/call/{id}" route of a shared call link.
    app.page('call', CallPage);
    app.callWindowContent(CallPage);
  },
};
