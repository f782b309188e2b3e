import { useTranslations } from 'use-intl';

/** The whole main window of a build without cloud configuration. */
export function LocalAppNotice() {
  const t = useTranslations('LocalApp');
  return (
    <div data-slot="local-app-notice" className="flex h-dvh w-full flex-col items-center justify-center gap-2 p-6 text-center">
      <h1 className="text-lg font-semibold">{t('title')}</h1>
      <p className="max-w-md text-sm text-muted-foreground">{t('body')}</p>
    </div>
  );
}
