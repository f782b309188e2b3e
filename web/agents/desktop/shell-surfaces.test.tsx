import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { notificationKeys, type Notification } from '../../app/chat/notifications';
import type { NativeChannelRef } from '../../app/desktop/native';
import { HotkeyProvider, useHotkey } from '../../app/hotkeys/provider';
import { localeStore } from '../../app/i18n/locale-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { historyStore } from '../../app/router/history-store';
import { FakeNative } from '../../app/testing/fake-native';
import desktopEn from '../../i18n/desktop/en.json';
import desktopJa from '../../i18n/desktop/ja.json';
import webEn from '../../i18n/web/en.json';
import { desktopMenuModel, dispatchMenuHotkey, NativeMenuSync, type MenuEntry } from './native-menu';
import { docsRouteSlug, openRequestRoute, useLocalMcpOpenListener } from './open-requests';
import { DockBadgeEffect, TrayLabelsEffect } from './shell-surfaces';

let native: FakeNative;

beforeEach(() => {
  localeStore.setState({ locale: 'en' });
  historyStore.setState({ pathname: '/', stack: ['/'], index: 0 });
});

afterEach(() => {
  cleanup();
  FakeNative.uninstall();
});

const M = webEn.DesktopMenu;
const englishMenu = desktopMenuModel({ ...M, workspaceN: (n) => `Workspace ${n}` });

/** A submenu's items as "text accelerator" lines, predefined items by name. */
function describeItems(items: MenuEntry[]): unknown[] {
  return items.map((entry) => {
    if (entry.kind === 'predefined') return entry.item;
    if (entry.kind === 'item') return `${entry.text} ${entry.accelerator}`;
    return { [entry.text]: describeItems(entry.items) };
  });
}

describe('the menu bar', () => {
  it('has the five submenus with their items and accelerators', () => {
    expect(englishMenu.map((entry) => (entry.kind === 'submenu' ? { [entry.text]: describeItems(entry.items) } : null))).toEqual([
      { Vexlor: ['About', 'Separator', 'Services', 'Separator', 'Hide', 'HideOthers', 'ShowAll', 'Separator', 'Quit'] },
      { Edit: ['Undo', 'Redo', 'Separator', 'Cut', 'Copy', 'Paste', 'SelectAll'] },
      {
        Go: [
          'Back CmdOrCtrl+[',
          'Forward CmdOrCtrl+]',
          'Separator',
          'Quick Open CmdOrCtrl+K',
          'All Unreads CmdOrCtrl+Shift+A',
          'Separator',
          'Previous Channel Alt+Up',
          'Next Channel Alt+Down',
          'Previous Unread Channel Alt+Shift+Up',
          'Next Unread Channel Alt+Shift+Down',
          'Separator',
          { Workspaces: Array.from({ length: 9 }, (_, i) => `Workspace ${i + 1} CmdOrCtrl+${i + 1}`) },
        ],
      },
      { View: ['Toggle AI Agent CmdOrCtrl+I', 'Separator', 'Fullscreen'] },
      { Window: ['Minimize', 'Maximize', 'Separator', 'BringAllToFront', 'CloseWindow'] },
    ]);
  });

  it.each<[string, string, number | undefined, Partial<KeyboardEventInit>]>([
    ['Back', 'mod+[', undefined, { key: '[', code: 'BracketLeft', metaKey: true, ctrlKey: false }],
    ['All Unreads', 'mod+shift+a', undefined, { key: 'a', code: 'KeyA', metaKey: true, shiftKey: true }],
    ['Next Unread Channel', 'alt+shift+down', undefined, { key: 'ArrowDown', code: 'ArrowDown', altKey: true, shiftKey: true, metaKey: false }],
    ['Workspace 3', 'mod+1..9', 3, { key: '3', code: 'Digit3', metaKey: true, ctrlKey: false }],
  ])('%s dispatches the Mac key event of its shortcut', (_item, spec, digit, expected) => {
    const seen: KeyboardEvent[] = [];
    const listener = (event: KeyboardEvent) => seen.push(event);
    window.addEventListener('keydown', listener);
    dispatchMenuHotkey(spec, digit);
    window.removeEventListener('keydown', listener);
    expect(seen).toHaveLength(1);
    expect(seen[0].bubbles).toBe(true);
    const { key, code, metaKey, ctrlKey, shiftKey, altKey } = seen[0];
    expect({ key, code, metaKey, ctrlKey, shiftKey, altKey }).toEqual({ metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...expected });
  });
});

/** A menu facility in memory: every created entry by its handle, and the installed menus. */
function menuFacility(fake: FakeNative) {
  const entries = new Map<number, { kind: string; options: Record<string, unknown> }>();
  const installed: number[] = [];
  let next = 1;
  fake.handle('plugin:menu|new', ({ kind, options }) => {
    const rid = next++;
    entries.set(rid, { kind: kind as string, options: options as Record<string, unknown> });
    return rid;
  });
  fake.handle('plugin:menu|set_as_app_menu', ({ rid }) => void installed.push(rid as number));
  const tree = (rid: number): unknown => {
    const entry = entries.get(rid)!;
    if (entry.kind === 'Predefined') return entry.options.item;
    if (entry.kind === 'MenuItem') return `${entry.options.text} ${entry.options.accelerator}`;
    const items = (entry.options.items as number[]).map(tree);
    return entry.kind === 'Menu' ? items : { [entry.options.text as string]: items };
  };
  const findItem = (text: string) => [...entries.values()].find((e) => e.kind === 'MenuItem' && e.options.text === text)!;
  return { installed, tree, findItem };
}

function Shortcut({ spec, onRun }: { spec: string; onRun(): void }) {
  useHotkey(spec, onRun, { allowInInput: true });
  return null;
}

function Shell({ platform, children }: { platform: string; children?: ReactNode }) {
  return (
    <TranslationsProvider>
      <HotkeyProvider platform={platform}>
        <NativeMenuSync />
        <TrayLabelsEffect />
        {children}
      </HotkeyProvider>
    </TranslationsProvider>
  );
}

describe('NativeMenuSync and the tray labels', () => {
  beforeEach(() => {
    native = new FakeNative().install();
    native.handle('set_tray_labels', () => null);
  });

  it('installs the menu on a Mac, runs a shortcut from an item, and rebuilds both on a language switch', async () => {
    const menu = menuFacility(native);
    let quickOpen = 0;
    render(
      <Shell platform="MacIntel">
        <Shortcut spec="mod+k" onRun={() => void quickOpen++} />
      </Shell>,
    );
    await waitFor(() => expect(menu.installed).toHaveLength(1));
    expect(menu.tree(menu.installed[0])).toEqual(englishMenu.map((entry) => (entry.kind === 'submenu' ? { [entry.text]: describeItems(entry.items) } : null)));

    const handler = menu.findItem(M.quickOpen).options.handler as NativeChannelRef;
    act(() => native.send(handler, null));
    expect(quickOpen).toBe(1);

    const trayCalls = () => native.calls.filter((c) => c.cmd === 'set_tray_labels').map((c) => c.args.labels);
    expect(trayCalls()).toEqual([desktopEn.Tray]);
    act(() => localeStore.setState({ locale: 'ja' }));
    await waitFor(() => expect(menu.installed).toHaveLength(2));
    const japanese = menu.tree(menu.installed[1]) as Array<Record<string, unknown>>;
    expect(Object.keys(japanese[2])).toEqual(['移動']);
    expect((japanese[2]['移動'] as unknown[])[0]).toBe('戻る CmdOrCtrl+[');
    await waitFor(() => expect(trayCalls()).toEqual([desktopEn.Tray, desktopJa.Tray]));
  });

  it('installs only the newest build when the texts change while one is on its way', async () => {
    const menu = menuFacility(native);
    render(<Shell platform="MacIntel" />);
    act(() => localeStore.setState({ locale: 'ja' }));
    await waitFor(() => expect(menu.installed.length).toBeGreaterThan(0));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(menu.installed).toHaveLength(1);
    expect(Object.keys((menu.tree(menu.installed[0]) as object[])[1])).toEqual(['編集']);
  });

  it.each(['Win32', 'Linux x86_64'])('builds no menu on %s, whatever the language', async (platform) => {
    render(<Shell platform={platform} />);
    act(() => localeStore.setState({ locale: 'ja' }));
    await waitFor(() => expect(native.calls.filter((c) => c.cmd === 'set_tray_labels')).toHaveLength(2));
    expect(native.calls.filter((c) => c.cmd.startsWith('plugin:menu|'))).toEqual([]);
  });
});

function note(read: boolean, type = 'mention'): Notification {
  return { id: crypto.randomUUID(), type, workspaceId: null, projectId: null, actorUserId: null, actorLogin: null, subjectType: null, subjectId: null, title: '', snippet: '', url: null, read, createdAt: '' };
}

describe('useDockBadge', () => {
  it('shows the unread mentions and messages, and clears the badge at 0', async () => {
    native = new FakeNative().install();
    native.handle('plugin:window|set_badge_count', () => null);
    const client = new QueryClient();
    client.setQueryData(notificationKeys.list(), [note(false), note(false, 'message'), note(false, 'agent_run'), note(true)]);
    render(
      <QueryClientProvider client={client}>
        <DockBadgeEffect />
      </QueryClientProvider>,
    );
    const values = () => native.calls.filter((c) => c.cmd === 'plugin:window|set_badge_count').map((c) => c.args.value);
    await waitFor(() => expect(values()).toEqual([2]));
    act(() => client.setQueryData(notificationKeys.list(), [note(true), note(false, 'agent_run')]));
    await waitFor(() => expect(values()).toEqual([2, null]));
  });
});

describe('open requests', () => {
  it.each<[unknown, string, string[] | undefined]>([
    [{ vault: 'v', path: 'docs/guide/intro.md' }, '/docs/guide/intro', ['guide', 'intro']],
    [{ vault: 'v', path: 'guide/intro' }, '/docs/guide/intro', ['guide', 'intro']],
    [{ vault: 'v', path: 'guide/intro.md' }, '/docs/guide/intro', ['guide', 'intro']],
    [{ vault: 'v', path: null }, '/docs', undefined],
    [{ vault: 'v', path: '' }, '/docs', undefined],
    [{ vault: 'v', path: 'docs/product/budget.xlsx' }, '/docs/product/budget.xlsx', ['product', 'budget.xlsx']],
    [{ vault: 'v', path: 'docs/Two words.md' }, '/docs/Two%20words', ['Two%20words']],
    [null, '/docs', undefined],
  ])('%j opens %s', (payload, route, slug) => {
    expect(openRequestRoute(payload)).toBe(route);
    expect(docsRouteSlug(route)).toEqual(slug);
  });

  function Listener() {
    useLocalMcpOpenListener();
    return null;
  }

  it('pushes the route of each request while mounted', async () => {
    native = new FakeNative().install();
    const view = render(<Listener />);
    await waitFor(() => expect(native.listenerCount('local-mcp:open')).toBe(1));
    act(() => native.deliver('local-mcp:open', { vault: 'demo', path: 'docs/guide/intro.md' }));
    expect(historyStore.getState().pathname).toBe('/docs/guide/intro');
    act(() => native.deliver('local-mcp:open', { vault: 'demo', path: null }));
    expect(historyStore.getState().pathname).toBe('/docs');
    view.unmount();
    expect(native.listenerCount('local-mcp:open')).toBe(0);
  });

  it('removes a listener whose registration completes after unmount', async () => {
    native = new FakeNative().install();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const listen = native.listen.bind(native);
    native.listen = async (event, handler) => {
      await gate;
      return listen(event, handler);
    };
    const view = render(<Listener />);
    view.unmount();
    release();
    await act(async () => gate);
    await act(async () => {});
    native.deliver('local-mcp:open', { vault: 'demo', path: 'docs/x.md' });
    expect(historyStore.getState().pathname).toBe('/');
    expect(native.listenerCount('local-mcp:open')).toBe(0);
  });
});
