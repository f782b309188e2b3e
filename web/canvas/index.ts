import type { AppArea } from '../app/extensions/registry';
import { DocsCanvasView } from './docs-canvas-view';
import { LazyNewCanvasForm } from './editor/lazy-new-canvas-form';

export { LazyCanvasEditorHost } from './editor/lazy-canvas-editor';

/**
 * Canvas documents: the board, its model and the canvas service.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const canvasArea: AppArea = {
  name: 'canvas',
  register(app) {
    // The documents page shows ".canvas" files through this slot; the editor itself loads on first use.
    app.docsCanvasView(DocsCanvasView);
    app.docsCanvasComposer(LazyNewCanvasForm);
  },
};
