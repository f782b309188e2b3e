import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { registerDesktopHooks } from '../desktop/desktop-hooks';
import { extensions, sealExtensions } from '../extensions/registry';
// The on-demand vendor modules (editor, math, highlighting): on the start
// path so their chunks, which the start page preloads, exist in every build
// before any area loads them.
import '../vendor';
import { chooseWindow } from './hash';
import { WindowRoot } from './windows';

/**
 * Start-up of every window, once the areas have registered: desktop hooks
 * first, then the areas' start-up hooks (the desktop document source), then
 * the window kind from the fragment, read once, then the first render.
 */
export function bootstrap(): void {
  registerDesktopHooks();
  for (const { value: run } of extensions().beforeFirstRender) run();
  sealExtensions();
  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Root element #root not found');
  const choice = chooseWindow(window.location.hash);
  createRoot(rootElement).render(
    <StrictMode>
      <WindowRoot choice={choice} />
    </StrictMode>,
  );
}
