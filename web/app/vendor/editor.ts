// The code editor's entry points, loaded on first use through `loadEditor()`.
// Everything here ends up in the editor vendor chunk, which the start page
// preloads; import CodeMirror's values only through this module (type-only
// imports from the packages themselves are fine: they leave no code behind).
export * from '@codemirror/state';
export * from '@codemirror/view';
export * from '@codemirror/commands';
export * from '@codemirror/language';
export * from '@codemirror/autocomplete';
export * from '@codemirror/search';
export * from '@codemirror/lang-markdown';
// Shared editing: Yjs and its binding to the editor. One copy of Yjs for the
// whole app; areas that keep shared documents import it through here too.
export * as Y from 'yjs';
export { yCollab, yUndoManagerKeymap, yRemoteSelections, ySyncFacet, YSyncConfig } from 'y-codemirror.next';
