import { eventDigit, formatHotkey, isApplePlatform } from '../hotkeys/spec';
import { useHotkey } from '../hotkeys/provider';
import { useRouter } from '../router/nav-adapter';
import { historyStore } from '../router/history-store';
import type { Workspace } from '../work/records';
import { railHotkeyDigit } from './rules';

/** "Ctrl" (or "⌘" on Apple platforms) and the key, as shown in tooltips. */
export function hotkeyLabel(key: string): string {
  return formatHotkey(`mod+${key}`, isApplePlatform(typeof navigator === 'undefined' ? undefined : navigator.platform));
}

/**
 * The shell's own keys, active inside inputs too: mod+[ and mod+] move
 * through the history, mod+1..9 pick a rail tile (a digit beyond the list
 * lets the key pass on), mod+shift+a opens the unread messages.
 */
export function useShellHotkeys<W extends Pick<Workspace, 'id'>>(railWorkspaces: readonly W[], selectWorkspace: (workspace: W) => void): void {
  const router = useRouter();
  useHotkey('mod+[', () => historyStore.getState().back(), { allowInInput: true });
  useHotkey('mod+]', () => historyStore.getState().forward(), { allowInInput: true });
  useHotkey(
    'mod+1..9',
    (event) => {
      const digit = eventDigit(event);
      if (digit === null) return false;
      const workspace = railWorkspaces[digit - 1];
      if (!workspace || railHotkeyDigit(digit - 1) === null) return false;
      selectWorkspace(workspace);
    },
    { allowInInput: true },
  );
  useHotkey('mod+shift+a', () => router.push('/unreads'), { allowInInput: true });
}
