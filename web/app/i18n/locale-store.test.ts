import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOCALE_STORAGE_KEY } from './locale';

// The store reads its first value when its module loads, so each case loads a fresh copy.
async function freshStore() {
  vi.resetModules();
  return (await import('./locale-store')).localeStore;
}

function setLanguage(language: string) {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('localeStore', () => {
  it('starts in Japanese on a ja-JP system with nothing stored', async () => {
    setLanguage('ja-JP');
    expect((await freshStore()).getState().locale).toBe('ja');
  });

  it('ignores a stored value that is not a locale', async () => {
    setLanguage('ja-JP');
    localStorage.setItem(LOCALE_STORAGE_KEY, 'de');
    expect((await freshStore()).getState().locale).toBe('ja');
  });

  it('prefers the stored choice to the system language', async () => {
    setLanguage('ja-JP');
    localStorage.setItem(LOCALE_STORAGE_KEY, 'en');
    expect((await freshStore()).getState().locale).toBe('en');
  });

  it('warns and falls back to the system language when storage cannot be read', async () => {
    setLanguage('ja');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect((await freshStore()).getState().locale).toBe('ja');
    expect(warn).toHaveBeenCalledWith('Failed to read stored locale, falling back to navigator.language');
  });

  it('stores the choice, and still switches when storing fails', async () => {
    setLanguage('en-US');
    // loglevel binds the console methods when the logger module loads.
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await freshStore();
    store.getState().setLocale('ja');
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('ja');

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    store.getState().setLocale('en');
    expect(store.getState().locale).toBe('en');
    expect(warn).toHaveBeenCalledWith('Failed to persist locale');
  });
});
