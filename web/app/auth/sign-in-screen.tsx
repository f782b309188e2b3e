import { FileTextIcon, MessagesSquareIcon, SquareKanbanIcon, TriangleAlertIcon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../desktop/bridge';
import { BrandLayout } from './brand-layout';
import { SignInForm } from './sign-in-form';

const FACTS = [
  { key: 'fact1', Icon: SquareKanbanIcon },
  { key: 'fact2', Icon: MessagesSquareIcon },
  { key: 'fact3', Icon: FileTextIcon },
] as const;

/** The welcome screen of a signed-out user. */
export function SignInScreen() {
  const t = useTranslations('Welcome');
  const tAuth = useTranslations('Auth');
  return (
    <BrandLayout slot="sign-in-screen" title={t('tagline')} sub={t('sub')} facts={FACTS.map(({ key, Icon }) => ({ key, Icon, text: t(key) }))}>
      <div className="flex flex-col gap-1">
        <span className="text-xs font-medium uppercase tracking-wide text-primary">{t('kicker')}</span>
        <h2 className="text-xl font-semibold">{t('signInTitle')}</h2>
        <p className="text-sm text-muted-foreground">{t('signInSub')}</p>
      </div>
      <SignInForm />
      {!isDesktop() && (
        <p data-slot="browser-warning" className="flex items-center gap-2 text-xs text-muted-foreground">
          <TriangleAlertIcon className="size-3.5 shrink-0" aria-hidden />
          {tAuth('browserWarning')}
        </p>
      )}
    </BrandLayout>
  );
}
