import type { ReactNode } from 'react';
import { TranslationsProvider } from '../i18n/translations-provider';
import { AppErrorBoundary } from '../log/error-boundary';

// Provider stacks of the three window kinds, outermost first. Layers that
// later parts of the app provide slot in at the marked places:
//   main window:  local-MCP open listener beside the rest; query client with
//                 its persisted cache; document-source effects; AuthProvider
//                 with the deep-link effects, the password-recovery dialog and
//                 AccountsProvider around the content.
//   call and meeting-prompt windows: query client -> AuthProvider ->
//                 AccountsProvider around the content.

/** The main window's providers. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppErrorBoundary>
      <TranslationsProvider>
        {/* extension point: useLocalMcpOpenListener, then the query client provider, the
            document-source effects and AuthProvider (with its deep-link effects,
            PasswordRecoveryDialog and AccountsProvider) */}
        {children}
      </TranslationsProvider>
    </AppErrorBoundary>
  );
}

/** The reduced stack of call and meeting-prompt windows. */
export function SecondaryWindowProviders({ children }: { children: ReactNode }) {
  return (
    <AppErrorBoundary>
      <TranslationsProvider>
        {/* extension point: query client provider -> AuthProvider -> AccountsProvider */}
        {children}
      </TranslationsProvider>
    </AppErrorBoundary>
  );
}
