import { useEffect } from 'react';
import { useTranslations } from 'use-intl';
import { createChannel, errorMessage, invokeCommand, isDesktop } from '../../app/desktop/bridge';
import { useIsMac } from '../../app/hotkeys/provider';
import { menuAccelerator, syntheticKeyEvent } from '../../app/hotkeys/spec';
import { logger } from '../../app/log/logger';

// The application menu bar of macOS: its items send the same key events as
// the shortcuts they stand for, so one handler serves both.

export type PredefinedItem =
  | 'About'
  | 'Separator'
  | 'Services'
  | 'Hide'
  | 'HideOthers'
  | 'ShowAll'
  | 'Quit'
  | 'Undo'
  | 'Redo'
  | 'Cut'
  | 'Copy'
  | 'Paste'
  | 'SelectAll'
  | 'Fullscreen'
  | 'Minimize'
  | 'Maximize'
  | 'BringAllToFront'
  | 'CloseWindow';

export type MenuEntry =
  | { kind: 'predefined'; item: PredefinedItem }
  | { kind: 'item'; text: string; accelerator: string | null; spec: string; digit?: number }
  | { kind: 'submenu'; text: string; items: MenuEntry[] };

export interface DesktopMenuTexts {
  edit: string;
  go: string;
  view: string;
  window: string;
  back: string;
  forward: string;
  quickOpen: string;
  unreads: string;
  prevChannel: string;
  nextChannel: string;
  prevUnread: string;
  nextUnread: string;
  workspaces: string;
  workspaceN(n: number): string;
  toggleAgent: string;
}

export const PRODUCT_NAME = 'Vexlor';

const predefined = (item: PredefinedItem): MenuEntry => ({ kind: 'predefined', item });
const SEPARATOR = predefined('Separator');

function item(text: string, spec: string, digit?: number): MenuEntry {
  return digit === undefined
    ? { kind: 'item', text, spec, accelerator: menuAccelerator(spec) }
    : { kind: 'item', text, spec, digit, accelerator: menuAccelerator(spec, digit) };
}

/** The five submenus of the menu bar, in order. */
export function desktopMenuModel(t: DesktopMenuTexts): MenuEntry[] {
  const workspaces = Array.from({ length: 9 }, (_, i) => item(t.workspaceN(i + 1), 'mod+1..9', i + 1));
  return [
    {
      kind: 'submenu',
      text: PRODUCT_NAME,
      items: [
        predefined('About'),
        SEPARATOR,
        predefined('Services'),
        SEPARATOR,
        predefined('Hide'),
        predefined('HideOthers'),
        predefined('ShowAll'),
        SEPARATOR,
        predefined('Quit'),
      ],
    },
    {
      kind: 'submenu',
      text: t.edit,
      items: [predefined('Undo'), predefined('Redo'), SEPARATOR, predefined('Cut'), predefined('Copy'), predefined('Paste'), predefined('SelectAll')],
    },
    {
      kind: 'submenu',
      text: t.go,
      items: [
        item(t.back, 'mod+['),
        item(t.forward, 'mod+]'),
        SEPARATOR,
        item(t.quickOpen, 'mod+k'),
        item(t.unreads, 'mod+shift+a'),
        SEPARATOR,
        item(t.prevChannel, 'alt+up'),
        item(t.nextChannel, 'alt+down'),
        item(t.prevUnread, 'alt+shift+up'),
        item(t.nextUnread, 'alt+shift+down'),
        SEPARATOR,
        { kind: 'submenu', text: t.workspaces, items: workspaces },
      ],
    },
    { kind: 'submenu', text: t.view, items: [item(t.toggleAgent, 'mod+i'), SEPARATOR, predefined('Fullscreen')] },
    {
      kind: 'submenu',
      text: t.window,
      items: [predefined('Minimize'), predefined('Maximize'), SEPARATOR, predefined('BringAllToFront'), predefined('CloseWindow')],
    },
  ];
}

/** Sends the key event of a shortcut on the window, as a Mac keyboard would (Command for `mod`). */
export function dispatchMenuHotkey(spec: string, digit?: number): void {
  const init = syntheticKeyEvent(spec, true, digit);
  if (!init) return;
  window.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
}

/** The menu facility's handle of a created item, submenu or menu. */
type Rid = number;

async function createEntry(entry: MenuEntry): Promise<Rid> {
  switch (entry.kind) {
    case 'predefined':
      return invokeCommand<Rid>('plugin:menu|new', { kind: 'Predefined', options: { item: entry.item } });
    case 'item': {
      const { spec, digit } = entry;
      const handler = createChannel(() => dispatchMenuHotkey(spec, digit));
      return invokeCommand<Rid>('plugin:menu|new', {
        kind: 'MenuItem',
        options: { text: entry.text, accelerator: entry.accelerator, handler },
      });
    }
    case 'submenu': {
      const items: Rid[] = [];
      for (const child of entry.items) items.push(await createEntry(child));
      return invokeCommand<Rid>('plugin:menu|new', { kind: 'Submenu', options: { text: entry.text, items } });
    }
  }
}

/**
 * Creates the menu's items through the shell and installs it as the
 * application menu, unless `cancelled` holds by then.
 */
export async function installAppMenu(model: MenuEntry[], cancelled: () => boolean): Promise<boolean> {
  const submenus: Rid[] = [];
  for (const entry of model) submenus.push(await createEntry(entry));
  if (cancelled()) return false;
  const menu = await invokeCommand<Rid>('plugin:menu|new', { kind: 'Menu', options: { items: submenus } });
  if (cancelled()) return false;
  await invokeCommand('plugin:menu|set_as_app_menu', { rid: menu });
  return true;
}

const menuLog = logger.child({ feature: 'native-menu' });

const MENU_TEXT_KEYS = ['edit', 'go', 'view', 'window', 'back', 'forward', 'quickOpen', 'unreads', 'prevChannel', 'nextChannel', 'prevUnread', 'nextUnread', 'workspaces', 'toggleAgent'] as const;
type MenuTextKey = (typeof MENU_TEXT_KEYS)[number];

/** Builds the menu bar on macOS inside the desktop shell, again whenever its texts change. */
export function useNativeMenu(): void {
  const isMac = useIsMac();
  const t = useTranslations('DesktopMenu');
  const texts = MENU_TEXT_KEYS.map((name) => t(name));
  const workspaceTexts = Array.from({ length: 9 }, (_, i) => t('workspaceN', { n: i + 1 }));
  const key = JSON.stringify([texts, workspaceTexts]);
  useEffect(() => {
    if (!isMac || !isDesktop()) return;
    const [textList, workspaceList] = JSON.parse(key) as [string[], string[]];
    const named = Object.fromEntries(MENU_TEXT_KEYS.map((name, i) => [name, textList[i]])) as Record<MenuTextKey, string>;
    const model = desktopMenuModel({ ...named, workspaceN: (n) => workspaceList[n - 1] });
    let cancelled = false;
    installAppMenu(model, () => cancelled).catch((failure: unknown) =>
      menuLog.error('failed to build the native menu', { error: errorMessage(failure) }),
    );
    return () => {
      cancelled = true;
    };
  }, [isMac, key]);
}

export function NativeMenuSync(): null {
  useNativeMenu();
  return null;
}
