import { DocSourceKindSync } from '../app/docs/kind-sync';
import { setDocSource } from '../app/docs/source';
import type { AppArea } from '../app/extensions/registry';
import { createCloudDocSource } from './source/cloud-source';

/**
 * Documents: the document tree and page, the document sources, the editor and previews.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const docsArea: AppArea = {
  name: 'docs',
  register(app) {
    // The cloud's source serves every document read and write until a source of the desktop shell replaces it.
    app.beforeFirstRender('doc-source', () => setDocSource(createCloudDocSource()));
    app.windowEffect('doc-source-kinds', 'query', DocSourceKindSync);
  },
};
