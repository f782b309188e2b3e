// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOAST_DURATION_MS, toastStore } from './toast';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  toastStore.getState().clear();
  vi.useRealTimers();
});

const current = () => ({ message: toastStore.getState().message, variant: toastStore.getState().variant });

describe('toastStore', () => {
  it('shows a success toast for 2,800 ms', () => {
    toastStore.getState().show('Saved "Plan"');
    expect(current()).toEqual({ message: 'Saved "Plan"', variant: 'success' });
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1);
    expect(current().message).toBe('Saved "Plan"');
    vi.advanceTimersByTime(1);
    expect(current().message).toBeNull();
  });

  it('gives a replacing toast its own full time', () => {
    toastStore.getState().show('first');
    vi.advanceTimersByTime(2000);
    toastStore.getState().show('Action failed: offline', 'error');
    expect(current()).toEqual({ message: 'Action failed: offline', variant: 'error' });
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1);
    expect(current().message).toBe('Action failed: offline');
    vi.advanceTimersByTime(1);
    expect(current().message).toBeNull();
  });

  it('clear hides at once and the old timer cannot hide a later toast', () => {
    toastStore.getState().show('first');
    vi.advanceTimersByTime(1000);
    toastStore.getState().clear();
    expect(current().message).toBeNull();
    vi.advanceTimersByTime(1000);
    toastStore.getState().show('second');
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1);
    expect(current().message).toBe('second');
  });
});
