import { useState, type ChangeEvent, type FormEvent } from 'react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../desktop/bridge';
import { localeStore } from '../i18n/locale-store';
import { Button } from '../ui/button';
import { Input, Label } from '../ui/inputs';
import { useAuthActions } from './auth-actions';
import { AuthErrorNotice } from './auth-error-notice';
import { AUTH_CALLBACK_URL, AUTH_RECOVERY_URL } from './deep-links';
import { NewPasswordInput } from './new-password-input';

type View = 'auth' | 'reset';
type Mode = 'signin' | 'signup';
type Sent = { kind: 'confirm' | 'reset'; email: string } | null;

/** E-mail sign-in, sign-up and password reset, with the provider buttons above in the desktop shell. */
export function SignInForm({ onSignedIn }: { onSignedIn?: () => void }) {
  const t = useTranslations('Auth');
  const locale = localeStore((state) => state.locale);
  const { state, handleSignIn, handleSignUp, handleResetPassword, resetError } = useAuthActions();
  const [view, setView] = useState<View>('auth');
  const [mode, setMode] = useState<Mode>('signin');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const [sent, setSent] = useState<Sent>(null);

  const switchTo = (next: { view?: View; mode?: Mode }) => {
    if (next.view) setView(next.view);
    if (next.mode) setMode(next.mode);
    setFormError(null);
    setSent(null);
    resetError();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setFormError(null);
    resetError();
    const address = email.trim();
    if (!address) {
      setFormError(t('emailRequired'));
      return;
    }
    if (view === 'reset') {
      const result = await handleResetPassword(address, { redirectTo: AUTH_RECOVERY_URL });
      if (result.success) setSent({ kind: 'reset', email: address });
      return;
    }
    if (!password) {
      setFormError(t('passwordRequired'));
      return;
    }
    if (mode === 'signup') {
      const result = await handleSignUp({ email: address, password }, { emailRedirectTo: AUTH_CALLBACK_URL, locale });
      if (result.success) setSent({ kind: 'confirm', email: address });
    } else {
      const result = await handleSignIn({ email: address, password });
      if (result.success) onSignedIn?.();
    }
  };

  if (sent) {
    const prefix = sent.kind === 'confirm' ? 'confirmEmail' : 'resetLinkSent';
    return (
      <div data-slot="auth-sent" role="status" className="flex flex-col gap-3">
        <h3 className="text-base font-semibold">{t(`${prefix}Title`)}</h3>
        <p className="text-sm text-muted-foreground">{t(`${prefix}Description`, { email: sent.email })}</p>
        <Button variant="outline" onClick={() => switchTo({ view: 'auth', mode: 'signin' })}>
          {t('backToSignIn')}
        </Button>
      </div>
    );
  }

  const error = formError ?? state.error;
  const busy = state.isLoading;
  const passwordProps = {
    id: 'auth-password',
    name: 'password',
    value: password,
    disabled: busy,
    onChange: (event: ChangeEvent<HTMLInputElement>) => setPassword(event.target.value),
  };
  const submitLabel =
    view === 'reset'
      ? busy ? t('sendingResetLink') : t('sendResetLink')
      : mode === 'signup'
        ? busy ? t('signingUp') : t('signUp')
        : busy ? t('signingIn') : t('signIn');

  return (
    <div className="flex flex-col gap-4">
      {view === 'auth' && isDesktop() && (
        <>
          <AuthErrorNotice />
          <div className="flex items-center gap-3 text-xs text-muted-foreground">
            <span className="h-px flex-1 bg-border" />
            {t('orWithEmail')}
            <span className="h-px flex-1 bg-border" />
          </div>
        </>
      )}
      {view === 'reset' && (
        <div className="flex flex-col gap-1">
          <h3 className="text-base font-semibold">{t('resetTitle')}</h3>
          <p className="text-sm text-muted-foreground">{t('resetDescription')}</p>
        </div>
      )}
      <form onSubmit={submit} className="flex flex-col gap-3" aria-busy={busy}>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="auth-email">{t('emailLabel')}</Label>
          <Input
            id="auth-email"
            name="email"
            type="email"
            autoComplete="email"
            placeholder={t('emailPlaceholder')}
            value={email}
            disabled={busy}
            onChange={(event) => setEmail(event.target.value)}
          />
        </div>
        {view === 'auth' && (
          <div className="flex flex-col gap-1.5">
            <div className="flex items-center justify-between">
              <Label htmlFor="auth-password">{t('passwordLabel')}</Label>
              {mode === 'signin' && (
                <Button type="button" variant="link" size="sm" className="h-auto px-0" onClick={() => switchTo({ view: 'reset' })}>
                  {t('forgotPassword')}
                </Button>
              )}
            </div>
            {mode === 'signup' ? (
              <NewPasswordInput {...passwordProps} />
            ) : (
              <Input type="password" autoComplete="current-password" {...passwordProps} />
            )}
          </div>
        )}
        {error && (
          <p role="alert" data-slot="auth-form-error" className="text-sm text-destructive">
            {error}
          </p>
        )}
        <Button type="submit" disabled={busy}>
          {submitLabel}
        </Button>
      </form>
      {view === 'reset' ? (
        <Button variant="link" size="sm" onClick={() => switchTo({ view: 'auth', mode: 'signin' })}>
          {t('backToSignIn')}
        </Button>
      ) : (
        <p className="text-center text-sm text-muted-foreground">
          {mode === 'signin' ? t('noAccount') : t('haveAccount')}{' '}
          <Button
            variant="link"
            size="sm"
            className="h-auto px-0"
            onClick={() => switchTo({ mode: mode === 'signin' ? 'signup' : 'signin' })}
          >
            {mode === 'signin' ? t('signUp') : t('signIn')}
          </Button>
        </p>
      )}
    </div>
  );
}
