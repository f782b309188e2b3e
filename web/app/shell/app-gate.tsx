import { AuthGate } from '../auth/auth-gate';
import { OnboardingFlow } from '../onboarding/onboarding-flow';
import { useOnboardingStatus } from '../onboarding/status';
import { AppShell } from './app-shell';

/** A signed-in user's way in: nothing while the status loads, the setup when it is needed, else the shell. */
function OnboardingGate() {
  const status = useOnboardingStatus();
  if (status.isPending) return <div data-slot="onboarding-pending" className="min-h-dvh bg-background" />;
  if (status.required) return <OnboardingFlow needsProfile={status.needsProfile} needsWorkspace={status.needsWorkspace} />;
  return <AppShell />;
}

/** The main window's content: nothing until the session is known, the welcome screen, or the application. */
export function AppGate() {
  return (
    <AuthGate>
      <OnboardingGate />
    </AuthGate>
  );
}
