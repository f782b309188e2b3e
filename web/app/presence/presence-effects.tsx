import { authStore } from '../auth/auth-store';
import { useCurrentProject } from '../context/hooks';
import { usePreferenceSync } from './preferences';
import { useProjectPresence } from './project-presence';

/** The current project's presence channel and the preference sync of the signed-in user. */
export function PresenceEffects() {
  const userId = authStore((state) => state.user?.id ?? null);
  const projectId = useCurrentProject()?.id ?? null;
  useProjectPresence(projectId, userId);
  usePreferenceSync(userId);
  return null;
}
