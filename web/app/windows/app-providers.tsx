import type { ReactNode } from 'react';
import { AccountsProvider } from '../accounts/accounts-provider';
import { AuthProvider } from '../auth/auth-provider';
import { useAuthDeepLinks } from '../auth/deep-links';
import { PasswordRecoveryDialog } from '../auth/password-recovery-dialog';
import { TranslationsProvider } from '../i18n/translations-provider';
import { extensions } from '../extensions/registry';
import { MountAll } from '../extensions/slots';
import { AppErrorBoundary } from '../log/error-boundary';
import { useShareLinkReceiver } from '../share/receiver';
import { QueryProvider } from '../query/query-provider';
import { ToastViewport } from '../ui/toast';

// Provider stacks of the three window kinds, outermost first. The areas'
// provider-level effects of the main window mount in the registry's two
// places: beside the query client (the local-MCP open listener) and inside it
// before the session provider (the document-source effects). The share-link
// receiver sits beside the auth deep links.

function MainWindowDeepLinks() {
  useAuthDeepLinks();
  useShareLinkReceiver();
  return null;
}

/** The main window's providers. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppErrorBoundary>
      <TranslationsProvider>
        <MountAll entries={extensions().windowEffects.outer} />
        <QueryProvider>
          <MountAll entries={extensions().windowEffects.query} />
          <AuthProvider>
            <MainWindowDeepLinks />
            <PasswordRecoveryDialog />
            <AccountsProvider>
              {children}
              <ToastViewport />
            </AccountsProvider>
          </AuthProvider>
        </QueryProvider>
      </TranslationsProvider>
    </AppErrorBoundary>
  );
}

/** The reduced stack of call and meeting-prompt windows. */
export function SecondaryWindowProviders({ children }: { children: ReactNode }) {
  return (
    <AppErrorBoundary>
      <TranslationsProvider>
        <QueryProvider>
          <AuthProvider>
            <AccountsProvider>{children}</AccountsProvider>
          </AuthProvider>
        </QueryProvider>
      </TranslationsProvider>
    </AppErrorBoundary>
  );
}
