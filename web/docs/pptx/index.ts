/**
 * The presentation chunk: package, slide renderer and editing session,
 * loaded on demand by the presentation view.
 */
export { PptxEditorSession, createPptxEditorSession } from './session';
