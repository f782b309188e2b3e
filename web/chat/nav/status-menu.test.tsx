// @vitest-environment node
import '../../app/testing/dom-in-node';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { presenceStore } from '../../app/presence/presence-store';
import en from '../../i18n/web/en.json';
import { lastEmoji, StatusMenu } from './status-menu';

// The status menu's choices as the presence store receives them.

const M = en.Messages;
const local = (hour: number, minute: number, day = 10) => new Date(2026, 2, day, hour, minute, 0, 0);

beforeEach(() => {
  presenceStore.setState({ myStatus: null, dndUntil: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function openMenu() {
  render(
    <TranslationsProvider>
      <StatusMenu />
    </TranslationsProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: M.statusMenu }));
}

describe('StatusMenu', () => {
  it.each([
    ['07:30 ends at 09:00 the same day', local(7, 30), local(9, 0)],
    ['10:00 ends at 09:00 the next day', local(10, 0), local(9, 0, 11)],
  ])('"Until tomorrow" chosen at %s', (_name, now, expected) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    openMenu();
    fireEvent.click(screen.getByRole('button', { name: M.dndTomorrow }));
    expect(presenceStore.getState().dndUntil).toBe(expected.toISOString());
  });

  it('turns do-not-disturb off while it is on', () => {
    presenceStore.setState({ dndUntil: new Date(Date.now() + 60_000).toISOString() });
    openMenu();
    fireEvent.click(screen.getByRole('button', { name: M.dndOff }));
    expect(presenceStore.getState().dndUntil).toBeNull();
  });

  it('saves a preset, and clears the status when saved with the default emoji and no text', () => {
    openMenu();
    fireEvent.click(screen.getByRole('button', { name: `🍙 ${M.statusLunch}` }));
    fireEvent.click(screen.getByRole('button', { name: M.save }));
    expect(presenceStore.getState().myStatus).toEqual({ emoji: '🍙', text: M.statusLunch });
    cleanup();

    openMenu();
    fireEvent.change(screen.getByLabelText(M.statusEmoji), { target: { value: '💬' } });
    fireEvent.change(screen.getByLabelText(M.statusPlaceholder), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: M.save }));
    expect(presenceStore.getState().myStatus).toBeNull();
  });

  it('keeps only the last two code units of an emoji edit', () => {
    expect(lastEmoji('💬🎉')).toBe('🎉');
    expect(lastEmoji('a')).toBe('a');
  });
});
