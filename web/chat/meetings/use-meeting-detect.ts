// The main window's side of meeting detection on the desktop: keeps the native prompt setting in
// step, remembers where notes last went, and reacts to the prompt and the tray.
import { useEffect } from 'react';
import { useIsSignedIn } from '../../app/chat/hooks';
import { invokeCommand, isDesktop } from '../../app/desktop/bridge';
import { useNativeEvent } from '../../app/desktop/use-native-event';
import { useCurrentProjectId, useCurrentWorkspaceId } from '../../app/context/hooks';
import { workNavStore } from '../../app/context/work-nav-store';
import { useRouter } from '../../app/router/nav-adapter';
import { usePromptOnDetect, writeMeetingTarget } from './detect-store';
import { recordingRequestStore } from './request-store';

export const MEETINGS_PATH = '/meetings';

interface AcceptedPayload {
  workspaceId?: unknown;
  projectId?: unknown;
}

/**
 * Whole-window part (mounted whether or not anybody is signed in, so signing out turns the prompt
 * off): keeps the native prompt setting in step and remembers the selected workspace and project.
 */
export function useMeetingPromptSync(): void {
  const desktop = isDesktop();
  const signedIn = useIsSignedIn();
  const promptOnDetect = usePromptOnDetect();
  const wanted = signedIn && promptOnDetect;
  const workspaceId = useCurrentWorkspaceId();
  const projectId = useCurrentProjectId();

  useEffect(() => {
    if (!desktop) return;
    invokeCommand('set_meeting_prompt_enabled', { enabled: wanted }).catch((error) =>
      console.error('[meeting-detect] failed to sync the prompt setting:', error));
  }, [desktop, wanted]);

  useEffect(() => {
    if (desktop && workspaceId && projectId) writeMeetingTarget({ workspaceId, projectId });
  }, [desktop, workspaceId, projectId]);
}

/** The shell's part: the accepted prompt and the tray's meetings item open the Meetings page. */
export function useMeetingDetect(): void {
  const router = useRouter();

  useNativeEvent<AcceptedPayload | null>('meeting-prompt:accepted', (payload) => {
    const ws = typeof payload?.workspaceId === 'string' ? payload.workspaceId : '';
    const project = typeof payload?.projectId === 'string' ? payload.projectId : '';
    if (!ws) return;
    workNavStore.getState().requestScope(ws, project);
    if (project) recordingRequestStore.request(project);
    router.push(MEETINGS_PATH);
  }, '[meeting-detect]');

  useNativeEvent('tray:open-meetings', () => router.push(MEETINGS_PATH), '[meeting-detect]');
}

/** Mounted with the shell's effects; renders nothing. */
export function MeetingDetectEffect() {
  useMeetingDetect();
  return null;
}

/** Mounted with the main window's providers; renders nothing. */
export function MeetingPromptSyncEffect() {
  useMeetingPromptSync();
  return null;
}
