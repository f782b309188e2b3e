import type { AbstractIntlMessages } from 'use-intl';
import desktopEn from '../../i18n/desktop/en.json';
import desktopJa from '../../i18n/desktop/ja.json';
import webEn from '../../i18n/web/en.json';
import webJa from '../../i18n/web/ja.json';
import type { Locale } from './locale';

export type Catalog = AbstractIntlMessages;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Lays the desktop catalog over the web one: where both hold an object the two
 * merge key by key, otherwise the desktop value wins; web-only keys stay.
 */
export function mergeCatalogs(web: Catalog, desktop: Catalog): Catalog {
  const merged: Record<string, unknown> = { ...web };
  for (const [key, value] of Object.entries(desktop)) {
    const base = merged[key];
    merged[key] = isPlainObject(base) && isPlainObject(value) ? mergeCatalogs(base as Catalog, value as Catalog) : value;
  }
  return merged as Catalog;
}

const mergedCatalogs: Record<Locale, Catalog> = {
  en: mergeCatalogs(webEn, desktopEn),
  ja: mergeCatalogs(webJa, desktopJa),
};

export function getMergedCatalog(locale: Locale): Catalog {
  return mergedCatalogs[locale];
}
