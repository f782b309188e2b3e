import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { HotkeyProvider, useHotkey, useIsMac } from './provider';
import { createHotkeyRegistry } from './registry';
import { formatHotkey, matchesHotkey, menuAccelerator, parseHotkey, syntheticKeyEvent, type KeyLike } from './spec';

afterEach(cleanup);

const key = (init: Partial<KeyLike>): KeyLike => ({ key: '', code: '', metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, isComposing: false, ...init });

describe('matchesHotkey', () => {
  it.each<[string, string, Partial<KeyLike>, boolean, boolean]>([
    ['ctrl+k elsewhere', 'mod+k', { key: 'k', code: 'KeyK', ctrlKey: true }, false, true],
    ['meta+k on Apple', 'mod+k', { key: 'k', code: 'KeyK', metaKey: true }, true, true],
    ['ctrl+k on Apple', 'mod+k', { key: 'k', code: 'KeyK', ctrlKey: true }, true, false],
    ['meta and ctrl', 'mod+k', { key: 'k', code: 'KeyK', ctrlKey: true, metaKey: true }, false, false],
    ['with Shift held', 'mod+k', { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }, false, false],
    ['with Alt held', 'mod+k', { key: 'k', code: 'KeyK', ctrlKey: true, altKey: true }, false, false],
    ['mod+shift+a', 'mod+shift+a', { key: 'A', code: 'KeyA', ctrlKey: true, shiftKey: true }, false, true],
    ['by code on another layout', 'mod+k', { key: 'л', code: 'KeyK', ctrlKey: true }, false, true],
    ['code wins over key text', 'mod+k', { key: 'k', code: 'KeyL', ctrlKey: true }, false, false],
    ['bracket by code', 'mod+[', { key: 'ü', code: 'BracketLeft', ctrlKey: true }, false, true],
    ['bracket by key without code', 'mod+]', { key: ']', ctrlKey: true }, false, true],
    ['arrow by key name', 'up', { key: 'ArrowUp' }, false, true],
    ['arrow by code', 'down', { key: 'ArrowDown', code: 'ArrowDown' }, false, true],
    ['key outside the table never matches a coded event', '?', { key: '?', code: 'Slash', shiftKey: false }, false, false],
    ['key outside the table by text', '?', { key: '?' }, false, true],
    ['1..9 by code', 'mod+1..9', { key: '&', code: 'Digit7', ctrlKey: true }, false, true],
    ['1..9 by key', 'mod+1..9', { key: '4', ctrlKey: true }, false, true],
    ['1..9 is not 0', 'mod+1..9', { key: '0', code: 'Digit0', ctrlKey: true }, false, false],
    ['numpad is no digit code', 'mod+1..9', { key: '1', code: 'Numpad1', ctrlKey: true }, false, false],
    ['during composition', 'enter', { key: 'Enter', code: 'Enter', isComposing: true }, false, false],
    ['composition key code 229', 'enter', { key: 'Process', code: 'Enter', keyCode: 229 }, false, false],
  ])('%s', (_name, text, init, isMac, expected) => {
    expect(matchesHotkey(parseHotkey(text)!, key(init), isMac)).toBe(expected);
  });

  it('refuses texts that are no spec', () => {
    for (const text of ['', 'mod+', 'ctrl+k', 'mod+mod+k', 'Mod+K', 'mod+pagedown']) expect(parseHotkey(text)).toBeNull();
  });
});

describe('labels, accelerators and synthetic events', () => {
  it.each<[string, string, string]>([
    ['mod+k', '⌘K', 'Ctrl+K'],
    ['mod+shift+a', '⌘⇧A', 'Ctrl+Shift+A'],
    ['mod+alt+shift+up', '⌘⌥⇧↑', 'Ctrl+Alt+Shift+↑'],
    ['escape', 'Esc', 'Esc'],
    ['mod+[', '⌘[', 'Ctrl+['],
    ['left', '←', '←'],
    ['mod+1..9', '⌘1..9', 'Ctrl+1..9'],
  ])('formatHotkey %s', (text, mac, other) => {
    expect(formatHotkey(text, true)).toBe(mac);
    expect(formatHotkey(text, false)).toBe(other);
  });

  it.each<[string, number | undefined, string | null]>([
    ['mod+k', undefined, 'CmdOrCtrl+K'],
    ['mod+shift+a', undefined, 'CmdOrCtrl+Shift+A'],
    ['alt+up', undefined, 'Alt+Up'],
    ['escape', undefined, 'Escape'],
    ['mod+enter', undefined, 'CmdOrCtrl+Enter'],
    ['mod+1..9', 3, 'CmdOrCtrl+3'],
    ['mod+1..9', undefined, null],
    ['mod+1..9', 0, null],
  ])('menuAccelerator %s %s', (text, digit, expected) => {
    expect(menuAccelerator(text, digit)).toBe(expected);
  });

  it('sends a synthetic event that its own spec matches on either platform', () => {
    for (const isMac of [true, false]) {
      for (const [text, digit] of [['mod+shift+a'], ['mod+['], ['up'], ['mod+1..9', 5]] as [string, number?][]) {
        const init = syntheticKeyEvent(text, isMac, digit)!;
        expect(init.isComposing).toBe(false);
        expect(matchesHotkey(parseHotkey(text)!, key(init as Partial<KeyLike>), isMac)).toBe(true);
        expect(matchesHotkey(parseHotkey(text)!, key(init as Partial<KeyLike>), !isMac)).toBe(!text.includes('mod'));
      }
    }
    expect(syntheticKeyEvent('mod+1..9', true, 5)).toMatchObject({ key: '5', code: 'Digit5', metaKey: true, ctrlKey: false });
  });
});

describe('dispatcher', () => {
  const press = (init: KeyboardEventInit, target: EventTarget = document.body) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    Object.defineProperty(event, 'target', { value: target });
    return event;
  };
  const ctrlK = { key: 'k', code: 'KeyK', ctrlKey: true };

  it('runs the highest priority first, then the last registered; false passes on', () => {
    const registry = createHotkeyRegistry(false);
    const calls: string[] = [];
    registry.register('mod+k', () => void calls.push('first'));
    const offSecond = registry.register('mod+k', () => {
      calls.push('second');
      return false;
    });
    registry.register('mod+k', () => void calls.push('low'), { priority: -1 });
    const event = press(ctrlK);
    expect(registry.dispatch(event)).toBe(true);
    expect(calls).toEqual(['second', 'first']);
    expect(event.defaultPrevented).toBe(true);

    calls.length = 0;
    registry.register('mod+k', () => void calls.push('high'), { priority: 5 });
    registry.dispatch(press(ctrlK));
    expect(calls).toEqual(['high']);
    offSecond();
  });

  it('lets a key pass when every handler declines, and ignores prevented events', () => {
    const registry = createHotkeyRegistry(false);
    const handler = vi.fn(() => false);
    registry.register('mod+k', handler);
    const event = press(ctrlK);
    expect(registry.dispatch(event)).toBe(false);
    expect(event.defaultPrevented).toBe(false);
    const prevented = press(ctrlK);
    prevented.preventDefault();
    registry.dispatch(prevented);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['input', () => document.createElement('input')],
    ['textarea', () => document.createElement('textarea')],
    ['select', () => document.createElement('select')],
    [
      'editable content',
      () => {
        const div = document.createElement('div');
        Object.defineProperty(div, 'isContentEditable', { value: true });
        return div;
      },
    ],
  ])('in a %s only shortcuts that allow inputs fire', (_name, make) => {
    const registry = createHotkeyRegistry(false);
    const calls: string[] = [];
    registry.register('mod+k', () => void calls.push('input-ok'), { allowInInput: true, priority: -1 });
    registry.register('mod+k', () => void calls.push('plain'));
    registry.dispatch(press(ctrlK, make()));
    expect(calls).toEqual(['input-ok']);
  });

  it('unregisters, and fires nothing during composition', () => {
    const registry = createHotkeyRegistry(true);
    const handler = vi.fn();
    const off = registry.register('mod+k', handler);
    registry.dispatch(press({ key: 'k', code: 'KeyK', metaKey: true, isComposing: true }));
    expect(handler).not.toHaveBeenCalled();
    off();
    registry.dispatch(press({ key: 'k', code: 'KeyK', metaKey: true }));
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('HotkeyProvider and useHotkey', () => {
  function Probe({ onKey }: { onKey: (label: string) => void }) {
    const [enabled, setEnabled] = useState(true);
    const [label, setLabel] = useState('one');
    useHotkey('mod+k', () => onKey(label), { enabled });
    return (
      <>
        <span data-testid="mac">{String(useIsMac())}</span>
        <button onClick={() => setLabel('two')}>relabel</button>
        <button onClick={() => setEnabled(false)}>disable</button>
        <input aria-label="field" />
      </>
    );
  }

  it('calls the latest handler, skips inputs and stops when disabled', () => {
    const onKey = vi.fn();
    const view = render(
      <HotkeyProvider platform="MacIntel">
        <Probe onKey={onKey} />
      </HotkeyProvider>,
    );
    expect(view.getByTestId('mac').textContent).toBe('true');
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', metaKey: true });
    act(() => view.getByText('relabel').click());
    fireEvent.keyDown(document.body, { key: 'k', code: 'KeyK', metaKey: true });
    fireEvent.keyDown(view.getByLabelText('field'), { key: 'k', code: 'KeyK', metaKey: true });
    expect(onKey.mock.calls).toEqual([['one'], ['two']]);
    act(() => view.getByText('disable').click());
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', metaKey: true });
    expect(onKey).toHaveBeenCalledTimes(2);
  });

  it('does nothing without a provider', () => {
    const onKey = vi.fn();
    render(<Probe onKey={onKey} />);
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true, metaKey: true });
    expect(onKey).not.toHaveBeenCalled();
  });
});
