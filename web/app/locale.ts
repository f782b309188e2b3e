export type Locale = 'en' | 'ja';

export const LOCALE_STORAGE_KEY = 'vexlor-desktop.locale';

// The stored choice wins; without one, Japanese when the system language
// begins with "ja", else English.
export function pickLocale(stored: string | null, systemLanguage: string | undefined): Locale {
  if (stored === 'en' || stored === 'ja') return stored;
  return systemLanguage?.toLowerCase().startsWith('ja') ? 'ja' : 'en';
}
