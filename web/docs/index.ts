import type { AppArea } from '../app/extensions/registry';

/**
 * Documents: the document tree and page, the document sources, the editor and previews.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const docsArea: AppArea = {
  name: 'docs',
  register() {
    // Nothing is registered yet: the area's pages and slots are added here as they land.
  },
};
