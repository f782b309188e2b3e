import type { ReactNode } from 'react';
import { AuthProvider } from '../auth/auth-provider';
import { useAuthDeepLinks } from '../auth/deep-links';
import { PasswordRecoveryDialog } from '../auth/password-recovery-dialog';
import { TranslationsProvider } from '../i18n/translations-provider';
import { AppErrorBoundary } from '../log/error-boundary';
import { QueryProvider } from '../query/query-provider';
import { ToastViewport } from '../ui/toast';

// Provider stacks of the three window kinds, outermost first. Layers that
// later parts of the app provide slot in at the marked places:
//   main window:  local-MCP open listener beside the rest; document-source
//                 effects before AuthProvider; the share-link receiver beside
//                 the deep-link effects; AccountsProvider around the content.
//   call and meeting-prompt windows: AccountsProvider around the content.

function MainWindowDeepLinks() {
  useAuthDeepLinks();
  // extension point: useShareLinkReceiver
  return null;
}

/** The main window's providers. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppErrorBoundary>
      <TranslationsProvider>
        {/* extension point: useLocalMcpOpenListener */}
        <QueryProvider>
          {/* extension point: the document-source effects */}
          <AuthProvider>
            <MainWindowDeepLinks />
            <PasswordRecoveryDialog />
            {/* extension point: AccountsProvider around the content */}
            {children}
            <ToastViewport />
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
            {/* extension point: AccountsProvider around the content */}
            {children}
          </AuthProvider>
        </QueryProvider>
      </TranslationsProvider>
    </AppErrorBoundary>
  );
}
