import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { registerDesktopHooks } from '../desktop/desktop-hooks';
import { chooseWindow } from './hash';
import { WindowRoot } from './windows';

/**
 * Start-up of every window: desktop hooks first (in a browser as well), then
 * the window kind from the fragment, read once, then the first render.
 */
export function bootstrap(): void {
  registerDesktopHooks();
  // extension point: installDesktopDocSource() of the documents area runs here.
  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Root element #root not found');
  const choice = chooseWindow(window.location.hash);
  createRoot(rootElement).render(
    <StrictMode>
      <WindowRoot choice={choice} />
    </StrictMode>,
  );
}
