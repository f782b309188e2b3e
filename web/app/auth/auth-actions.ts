import { useCallback, useMemo, useState } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { logger } from '../log/logger';

export interface AuthActionResult {
  success: boolean;
  error: string | null;
}

export interface AuthActionState {
  isLoading: boolean;
  error: string | null;
}

export interface SignUpOptions {
  emailRedirectTo?: string;
  locale?: string;
  data?: Record<string, unknown>;
}

/** At least 8 characters with a lower-case letter, an upper-case letter and a digit. */
export const PASSWORD_PATTERN = '(?=.*[a-z])(?=.*[A-Z])(?=.*\\d).{8,}';
const PASSWORD_RULE = new RegExp(`^${PASSWORD_PATTERN}$`, 'u');

export function isAcceptablePassword(password: string): boolean {
  return PASSWORD_RULE.test(password);
}

/** The e-mail and password actions of the sign-in screens, each reporting its own error. */
export function useAuthActions(client: CloudClient = getSupabaseClient()) {
  const [state, setState] = useState<AuthActionState>({ isLoading: false, error: null });

  const run = useCallback(async (action: () => Promise<{ error: { message: string } | null }>): Promise<AuthActionResult> => {
    setState({ isLoading: true, error: null });
    let error: string | null;
    try {
      error = (await action()).error?.message ?? null;
    } catch (failure) {
      logger.error('Auth action failed:', { error: failure instanceof Error ? failure.message : String(failure) });
      error = failure instanceof Error ? failure.message : 'Unknown error occurred';
    }
    setState({ isLoading: false, error });
    return { success: error === null, error };
  }, []);

  return useMemo(
    () => ({
      state,
      resetError: () => setState((current) => ({ ...current, error: null })),
      handleSignIn: ({ email, password }: { email: string; password: string }) =>
        run(() => client.auth.signInWithPassword({ email, password })),
      handleSignUp: (
        { email, password, displayName }: { email: string; password: string; displayName?: string },
        options: SignUpOptions = {},
      ) =>
        run(() =>
          client.auth.signUp({
            email,
            password,
            options: {
              emailRedirectTo: options.emailRedirectTo,
              data: {
                ...options.data,
                ...(displayName ? { display_name: displayName } : {}),
                ...(options.locale ? { locale: options.locale } : {}),
              },
            },
          }),
        ),
      handleResetPassword: (email: string, options: { redirectTo?: string } = {}) =>
        run(() => client.auth.resetPasswordForEmail(email, { redirectTo: options.redirectTo })),
      handleUpdatePassword: (password: string) => run(() => client.auth.updateUser({ password })),
      handleSignOut: () => run(() => client.auth.signOut()),
    }),
    [client, run, state],
  );
}

/** Sign-out with the client's error message kept for display. */
export function useSignOut(client: CloudClient = getSupabaseClient()) {
  const [error, setError] = useState<string | null>(null);
  const signOut = useCallback(async () => {
    setError(null);
    const result = await client.auth.signOut();
    if (result.error) setError(result.error.message);
  }, [client]);
  return { error, signOut };
}
