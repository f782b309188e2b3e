import type { AppArea } from '../app/extensions/registry';
import { useProjectMessagesBadge } from './badges';
import { ChatRealtimeEffect } from './realtime-effect';

/**
 * Chat, notifications, meeting notes and calls.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const chatArea: AppArea = {
  name: 'chat',
  register(app) {
    // The chat wake-ups ride on the shell's always-mounted effects; once the shell gathers its
    // realtime subscriptions in one place, this line hands `useChatRealtime` to that place instead.
    app.effect('chat-realtime', ChatRealtimeEffect);
    app.badges({ projectMessages: useProjectMessagesBadge });
  },
};
