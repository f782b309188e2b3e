import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../auth/auth-store';
import { AuthErrorNotice } from '../auth/auth-error-notice';
import { getSupabaseClient } from '../cloud/client';
import { errorMessage, isDesktop } from '../desktop/bridge';
import { logger } from '../log/logger';
import { useRouter } from '../router/nav-adapter';
import { Button } from '../ui/button';
import { Input, Label } from '../ui/inputs';
import { adoptAccount, beginAddAccount } from './account-actions';
import { accountStorage } from './accounts-store';
import { reloadPage } from './page-reload';
import { displayNameFor } from './registry';

const viewLog = logger.child({ view: 'AddAccountView' });

/**
 * Signs another account in beside the live one. The live account is stashed
 * first, so that it can be switched back to; the view completes once, when
 * the e-mail form signs the new account in or a provider sign-in brings in
 * another user.
 */
export function AddAccountView({ oauthSlot, onCompleted }: { oauthSlot?: ReactNode; onCompleted?: () => void }) {
  const t = useTranslations('AddAccount');
  const tAuth = useTranslations('Auth');
  const { push } = useRouter();
  const userId = authStore((state) => state.user?.id ?? '');
  const userAtMount = useRef(userId);
  const begun = useRef<Promise<unknown> | null>(null);
  const submitting = useRef(false);
  const completed = useRef(false);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const complete = () => {
    if (completed.current) return;
    completed.current = true;
    if (onCompleted) onCompleted();
    else push('/');
  };
  const completeRef = useRef(complete);
  completeRef.current = complete;

  useEffect(() => {
    begun.current ??= beginAddAccount(accountStorage(), getSupabaseClient()).catch((failure: unknown) =>
      viewLog.error('beginAddAccount failed', { error: errorMessage(failure) }),
    );
  }, []);

  // A provider sign-in ends through the deep link: the live user changes under the view.
  useEffect(() => {
    if (userId !== '' && userId !== userAtMount.current && !submitting.current) completeRef.current();
  }, [userId]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    submitting.current = true;
    try {
      // The live account must be stashed before another one replaces it.
      await begun.current;
      const { data, error: signInError } = await getSupabaseClient().auth.signInWithPassword({ email: email.trim(), password });
      const user = data.user;
      if (signInError || !data.session || !user?.email) {
        setError(signInError?.message || t('addFailed'));
        return;
      }
      adoptAccount(accountStorage(), { userId: user.id, email: user.email, displayName: displayNameFor(user.email) });
      complete();
    } catch (failure) {
      viewLog.error('addAccount failed', { error: errorMessage(failure) });
      setError(t('addFailed'));
    } finally {
      submitting.current = false;
      setBusy(false);
    }
  };

  return (
    <div data-slot="add-account" className="flex h-full items-start justify-center p-6 sm:items-center">
      <div className="flex w-full max-w-sm flex-col gap-5 rounded-xl border border-border bg-card p-6 shadow-sm">
        <div className="flex flex-col gap-1">
          <h1 className="text-lg font-semibold">{t('title')}</h1>
          <p className="text-sm text-muted-foreground">{t('subtitle')}</p>
        </div>
        {oauthSlot && (
          <>
            {oauthSlot}
            <div className="flex items-center gap-3 text-xs text-muted-foreground">
              <span className="h-px flex-1 bg-border" />
              {tAuth('orWithEmail')}
              <span className="h-px flex-1 bg-border" />
            </div>
          </>
        )}
        <form onSubmit={submit} className="flex flex-col gap-3" aria-busy={busy}>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="add-account-email">{t('emailLabel')}</Label>
            <Input
              id="add-account-email"
              type="email"
              autoComplete="email"
              required
              value={email}
              disabled={busy}
              onChange={(event) => setEmail(event.target.value)}
            />
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="add-account-password">{t('passwordLabel')}</Label>
            <Input
              id="add-account-password"
              type="password"
              autoComplete="current-password"
              required
              placeholder={t('passwordPlaceholder')}
              value={password}
              disabled={busy}
              onChange={(event) => setPassword(event.target.value)}
            />
          </div>
          {error && (
            <p role="alert" data-slot="add-account-error" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <Button type="submit" disabled={busy}>
            {busy ? t('adding') : t('addAccount')}
          </Button>
        </form>
      </div>
    </div>
  );
}

/** The "/accounts/add" page: the provider buttons in the desktop shell, and a reload once the account is in. */
export function AddAccountPage() {
  return <AddAccountView oauthSlot={isDesktop() ? <AuthErrorNotice /> : undefined} onCompleted={reloadPage} />;
}
