import type { AppArea } from '../app/extensions/registry';

/**
 * Work items and planning: issues, boards, sprints, roadmap, releases, My Work and provider connections.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const workArea: AppArea = {
  name: 'work',
  register() {
    // Nothing is registered yet: the area's pages and slots are added here as they land.
  },
};
