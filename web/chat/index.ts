import type { AppArea } from '../app/extensions/registry';
import { useProjectMessagesBadge } from './badges';
import { useChatRealtime } from '../app/chat/realtime';
import { registerMeetings } from './meetings';

/**
 * Chat, notifications, meeting notes and calls.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const chatArea: AppArea = {
  name: 'chat',
  register(app) {
    app.chatRealtime(useChatRealtime);
    app.badges({ projectMessages: useProjectMessagesBadge });
    registerMeetings(app);
  },
};
