import { GlobeIcon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { Button } from '../ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../ui/menus';
import { isLocale, LOCALES } from './locale';
import { localeStore } from './locale-store';

/** The language menu of the welcome screen. */
export function LocaleSwitcher() {
  const t = useTranslations('LocaleSwitcher');
  const locale = localeStore((state) => state.locale);
  const setLocale = localeStore((state) => state.setLocale);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" aria-label={t('label')}>
          <GlobeIcon />
          {t(locale)}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuRadioGroup value={locale} onValueChange={(value) => isLocale(value) && setLocale(value)}>
          {LOCALES.map((option) => (
            <DropdownMenuRadioItem key={option} value={option}>
              {t(option)}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
