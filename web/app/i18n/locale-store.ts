import { create } from 'zustand';
import { logger } from '../log/logger';
import { LOCALE_STORAGE_KEY, pickLocale, type Locale } from './locale';

function readStoredLocale(): string | null {
  try {
    return localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    logger.warn('Failed to read stored locale, falling back to navigator.language');
    return null;
  }
}

export function initialLocale(): Locale {
  return pickLocale(readStoredLocale(), typeof navigator === 'undefined' ? undefined : navigator.language);
}

interface LocaleState {
  locale: Locale;
  setLocale(locale: Locale): void;
}

export const localeStore = create<LocaleState>()((set) => ({
  locale: initialLocale(),
  setLocale(locale) {
    try {
      localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    } catch {
      logger.warn('Failed to persist locale');
    }
    set({ locale });
  },
}));
