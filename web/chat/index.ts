import type { AppArea } from '../app/extensions/registry';

/**
 * Chat, notifications, meeting notes and calls.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const chatArea: AppArea = {
  name: 'chat',
  register() {
    // Nothing is registered yet: the area's pages and slots are added here as they land.
  },
};
