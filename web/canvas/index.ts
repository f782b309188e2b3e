import type { AppArea } from '../app/extensions/registry';

/**
 * Canvas documents: the board, its model and the canvas service.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const canvasArea: AppArea = {
  name: 'canvas',
  register() {
    // Nothing is registered yet: the area's pages and slots are added here as they land.
  },
};
