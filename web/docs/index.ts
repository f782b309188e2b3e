import { DocSourceKindSync } from '../app/docs/kind-sync';
import { setDocSource } from '../app/docs/source';
import { isDesktop } from '../app/desktop/bridge';
import type { AppArea } from '../app/extensions/registry';
import { installDesktopDocSource } from './desktop/desktop-source';
import { DocRemoteAppliedInvalidation } from './desktop/remote-applied';
import { LazyDocsPage } from './page/lazy-docs-page';
import { LazySharedDocumentPage } from './shared/lazy-shared-document-page';
import { docQuickOpenSource } from './quick-open/quick-open';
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
    app.beforeFirstRender('doc-source', () => {
      const cloud = createCloudDocSource();
      setDocSource(cloud);
      // Local vaults exist only inside the desktop shell.
      if (isDesktop()) installDesktopDocSource(cloud);
    });
    app.page('docs', LazyDocsPage);
    app.page('sharedDocument', LazySharedDocumentPage);
    app.quickOpenSource(docQuickOpenSource);
    app.windowEffect('doc-source-kinds', 'query', DocSourceKindSync);
    app.windowEffect('doc-remote-applied', 'query', DocRemoteAppliedInvalidation);
  },
};
