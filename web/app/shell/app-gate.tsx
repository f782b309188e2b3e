import { AuthGate } from '../auth/auth-gate';
import { AppShell } from './app-shell';

/** The main window's content: nothing until the session is known, the welcome screen, or the application. */
export function AppGate() {
  return (
    <AuthGate>
      {/* still to come in the shell: the onboarding status (an empty background while pending, OnboardingFlow when required) */}
      <AppShell />
    </AuthGate>
  );
}
