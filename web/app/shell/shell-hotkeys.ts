import { useEffect, useRef } from 'react';
import { historyStore } from '../router/history-store';
import type { Workspace } from '../work/records';
import { railHotkeyDigit } from './rules';

const isMac = () => typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform);

/** "Ctrl" (or "⌘" on macOS) and the key, as shown in tooltips. */
export function hotkeyLabel(key: string): string {
  return isMac() ? `⌘${key}` : `Ctrl+${key}`;
}

const hasMod = (event: KeyboardEvent) => (isMac() ? event.metaKey : event.ctrlKey) && !event.altKey;

/**
 * The shell's own keys, active inside inputs too: mod+[ and mod+] move
 * through the history, mod+1..9 pick a rail tile (a digit beyond the list
 * lets the key pass on).
 */
export function useShellHotkeys<W extends Pick<Workspace, 'id'>>(railWorkspaces: readonly W[], selectWorkspace: (workspace: W) => void): void {
  const latest = useRef({ railWorkspaces, selectWorkspace });
  latest.current = { railWorkspaces, selectWorkspace };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!hasMod(event) || event.shiftKey) return;
      if (event.key === '[' || event.code === 'BracketLeft') {
        event.preventDefault();
        historyStore.getState().back();
      } else if (event.key === ']' || event.code === 'BracketRight') {
        event.preventDefault();
        historyStore.getState().forward();
      } else if (/^[1-9]$/.test(event.key)) {
        const index = Number(event.key) - 1;
        const workspace = latest.current.railWorkspaces[index];
        if (!workspace || railHotkeyDigit(index) === null) return;
        event.preventDefault();
        latest.current.selectWorkspace(workspace);
      }
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);
}
