import type { AppArea } from '../app/extensions/registry';

/**
 * Agents and desktop integration: the agent drawer, local and managed agent chats, schedules, connections, updates, tray labels, the native menu.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const agentsArea: AppArea = {
  name: 'agents',
  register() {
    // Nothing is registered yet: the area's pages and slots are added here as they land.
  },
};
