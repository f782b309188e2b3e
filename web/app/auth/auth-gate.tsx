import type { ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../ui/button';
import { useSignOut } from './auth-actions';
import { useAuth } from './auth-store';
import { SignInScreen } from './sign-in-screen';

/** Nothing until the stored session is known; then the welcome screen or the signed-in content. */
export function AuthGate({ children }: { children: ReactNode }) {
  const { isInitialized, isAuthenticated } = useAuth();
  if (!isInitialized) return null;
  return isAuthenticated ? children : <SignInScreen />;
}

/** The signed-in account with its sign-out button. */
export function SignedInBar() {
  const t = useTranslations('Auth');
  const { user } = useAuth();
  const { error, signOut } = useSignOut();
  return (
    <div data-slot="signed-in" className="flex items-center justify-end gap-3 border-b border-border px-4 py-2 text-sm">
      <span data-slot="signed-in-email">{t('signedInAs', { email: user?.email ?? '' })}</span>
      <Button variant="outline" size="sm" onClick={() => void signOut()}>
        {t('signOut')}
      </Button>
      {error && (
        <span role="alert" className="text-destructive">
          {error}
        </span>
      )}
    </div>
  );
}
