import { useMemo, type ReactNode } from 'react';
import { IntlProvider, type IntlError } from 'use-intl';
import { logger } from '../log/logger';
import { getMergedCatalog } from './catalog';
import { localeStore } from './locale-store';

const i18nLog = logger.child({ module: 'i18n' });

function reportIntlError(error: IntlError): void {
  i18nLog.warn(error.message, { code: error.code });
}

function systemTimeZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

/** use-intl's provider with the current locale's merged catalog and the system time zone. */
export function TranslationsProvider({ children }: { children: ReactNode }) {
  const locale = localeStore((state) => state.locale);
  const timeZone = useMemo(systemTimeZone, []);
  return (
    <IntlProvider locale={locale} messages={getMergedCatalog(locale)} timeZone={timeZone} onError={reportIntlError}>
      {children}
    </IntlProvider>
  );
}
