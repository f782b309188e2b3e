// Lazy entry points of the libraries the areas share: the code editor, the
// math renderer and code highlighting. Each loader imports its module on
// first call and hands every caller the same promise; each module becomes
// one vendor chunk, which the start page preloads so the first use does not
// wait for the network. A failed load is forgotten, so the next call tries
// again.
export type EditorModule = typeof import('./editor');
export type MathModule = typeof import('./math');
export type HighlightModule = typeof import('./highlight');
export type DiagramsModule = typeof import('./diagrams');

/** `load` run once and its promise shared; a rejected load is forgotten. */
export function cachedLoader<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    if (!pending) {
      pending = load();
      pending.catch(() => {
        pending = null;
      });
    }
    return pending;
  };
}

export const loadEditor: () => Promise<EditorModule> = cachedLoader(() => import('./editor'));
export const loadMath: () => Promise<MathModule> = cachedLoader(() => import('./math'));
export const loadHighlight: () => Promise<HighlightModule> = cachedLoader(() => import('./highlight'));

/** The diagram renderer: chunks of its own, loaded on first use and never preloaded. */
export const loadDiagrams: () => Promise<DiagramsModule> = cachedLoader(() => import('./diagrams'));
