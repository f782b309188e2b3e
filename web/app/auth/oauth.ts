import type { Provider } from '@supabase/supabase-js';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { errorMessage, invokeCommand } from '../desktop/bridge';
import { logger } from '../log/logger';
import { AUTH_CALLBACK_URL } from './deep-links';

export const OPEN_URL_COMMAND = 'plugin:opener|open_url';

export type OAuthProviderId = 'github' | 'google' | 'apple';

export const OAUTH_PROVIDERS: ReadonlyArray<{ id: OAuthProviderId; button: string; pending: string; failed: string }> = [
  { id: 'github', button: 'continueWithGithub', pending: 'redirectingToGithub', failed: 'githubSignInFailed' },
  { id: 'google', button: 'continueWithGoogle', pending: 'redirectingToGoogle', failed: 'googleSignInFailed' },
  { id: 'apple', button: 'continueWithApple', pending: 'redirectingToApple', failed: 'appleSignInFailed' },
];

export const OAUTH_URL_MISSING = 'oauth-authorize-url-missing';

/**
 * Opens the provider's sign-in page in the system browser; the sign-in ends
 * when the browser hands the callback link back. Answers the error text to
 * show, or null.
 */
export async function startOAuthSignIn(provider: OAuthProviderId, client: CloudClient = getSupabaseClient()): Promise<string | null> {
  try {
    const { data, error } = await client.auth.signInWithOAuth({
      provider: provider as Provider,
      options: { redirectTo: AUTH_CALLBACK_URL, skipBrowserRedirect: true },
    });
    if (error) {
      logger.error(`Failed to start ${provider} OAuth sign-in:`, { error: error.message });
      return error.message;
    }
    if (!data.url) return OAUTH_URL_MISSING;
    await invokeCommand(OPEN_URL_COMMAND, { url: data.url });
    return null;
  } catch (error) {
    logger.error(`Unexpected error while starting ${provider} sign-in:`, { error: errorMessage(error) });
    return errorMessage(error);
  }
}
