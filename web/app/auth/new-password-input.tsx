import type { ComponentProps } from 'react';
import { useTranslations } from 'use-intl';
import { Input } from '../ui/inputs';
import { PASSWORD_PATTERN } from './auth-actions';

/** A password input held to the password rule, with the rule explained beneath it. */
export function NewPasswordInput(props: Omit<ComponentProps<typeof Input>, 'type'>) {
  const t = useTranslations('Auth');
  return (
    <>
      <Input type="password" autoComplete="new-password" minLength={8} pattern={PASSWORD_PATTERN} title={t('passwordHint')} {...props} />
      <p className="text-xs text-muted-foreground">{t('passwordHint')}</p>
    </>
  );
}
