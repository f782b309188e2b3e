export const LOCALES = ['en', 'ja'] as const;
export type Locale = (typeof LOCALES)[number];
export const DEFAULT_LOCALE: Locale = 'en';

export const LOCALE_STORAGE_KEY = 'vexlor-desktop.locale';

export function isLocale(value: unknown): value is Locale {
  return LOCALES.some((locale) => locale === value);
}

// The stored choice wins; without one, Japanese when the system language
// begins with "ja", else English.
export function pickLocale(stored: string | null, systemLanguage: string | undefined): Locale {
  if (isLocale(stored)) return stored;
  return systemLanguage?.toLowerCase().startsWith('ja') ? 'ja' : DEFAULT_LOCALE;
}
