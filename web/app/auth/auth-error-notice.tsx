import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../desktop/bridge';
import { Button } from '../ui/button';
import { authErrorStore } from './auth-store';
import { OAUTH_PROVIDERS, OAUTH_URL_MISSING, startOAuthSignIn, type OAuthProviderId } from './oauth';

/** The provider buttons with the auth error beneath them; desktop shell only. */
export function AuthErrorNotice() {
  const t = useTranslations('Auth');
  const error = authErrorStore((state) => state.error);
  const setError = authErrorStore((state) => state.setError);
  const [pending, setPending] = useState<OAuthProviderId | null>(null);
  if (!isDesktop()) return null;

  const start = async (provider: (typeof OAUTH_PROVIDERS)[number]) => {
    setPending(provider.id);
    setError(null);
    const failure = await startOAuthSignIn(provider.id);
    if (failure !== null) setError(failure === OAUTH_URL_MISSING ? t(provider.failed) : failure);
    setPending(null);
  };

  return (
    <div data-slot="oauth-buttons" className="flex flex-col gap-2">
      {OAUTH_PROVIDERS.map((provider) => (
        <Button
          key={provider.id}
          type="button"
          variant="outline"
          data-provider={provider.id}
          disabled={pending !== null}
          onClick={() => void start(provider)}
        >
          {pending === provider.id ? t(provider.pending) : t(provider.button)}
        </Button>
      ))}
      {error && (
        <p role="alert" data-slot="auth-error" className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
