import { FileTextIcon, MessagesSquareIcon, SquareKanbanIcon, TriangleAlertIcon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../desktop/bridge';
import { LocaleSwitcher } from '../i18n/locale-switcher';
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
    <div data-slot="sign-in-screen" className="relative flex min-h-dvh items-center justify-center bg-background p-6">
      <div className="absolute right-4 top-4">
        <LocaleSwitcher />
      </div>
      <div className="grid w-full max-w-4xl overflow-hidden rounded-xl border border-border bg-card shadow-lg md:grid-cols-2">
        <section className="flex flex-col gap-6 bg-panel2 p-8">
          <div className="flex items-center gap-2">
            <span className="grid size-8 place-items-center rounded-md bg-primary text-sm font-bold text-primary-foreground" aria-hidden>
              V
            </span>
            <span className="text-lg font-semibold">Vexlor</span>
          </div>
          <div className="flex flex-col gap-2">
            <h1 className="text-2xl font-semibold leading-tight">{t('tagline')}</h1>
            <p className="text-sm text-muted-foreground">{t('sub')}</p>
          </div>
          <ul className="flex flex-col gap-3 text-sm">
            {FACTS.map(({ key, Icon }) => (
              <li key={key} className="flex items-center gap-2">
                <Icon className="size-4 text-primary" aria-hidden />
                {t(key)}
              </li>
            ))}
          </ul>
        </section>
        <section className="flex flex-col gap-5 p-8">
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
        </section>
      </div>
    </div>
  );
}
