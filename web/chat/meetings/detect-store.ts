// The desktop's meeting detection setting and the workspace and project the last meeting notes
// went to, both kept in the device's local storage.
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';

export const MEETING_DETECT_KEY = 'vexlor-desktop.meeting-detect';
export const MEETING_TARGET_KEY = 'vexlor-desktop.meeting-target';

export interface MeetingDetectSettings {
  promptOnDetect: boolean;
}

export const DEFAULT_MEETING_DETECT: MeetingDetectSettings = { promptOnDetect: true };

type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem'>;

const windowStorage = (): KeyValueStorage | undefined => globalThis.localStorage;

/** The stored setting: anything unreadable gives the default; a non-boolean `promptOnDetect` reads as on. */
export function readMeetingDetect(storage: KeyValueStorage | undefined = windowStorage()): MeetingDetectSettings {
  let raw: string | null;
  try {
    raw = storage?.getItem(MEETING_DETECT_KEY) ?? null;
  } catch (error) {
    console.warn('Failed to read the meeting detect settings, using defaults', error);
    return DEFAULT_MEETING_DETECT;
  }
  if (raw === null) return DEFAULT_MEETING_DETECT;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return DEFAULT_MEETING_DETECT;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return DEFAULT_MEETING_DETECT;
  const prompt = (value as { promptOnDetect?: unknown }).promptOnDetect;
  return { promptOnDetect: typeof prompt === 'boolean' ? prompt : true };
}

export interface MeetingDetectStore extends MeetingDetectSettings {
  setPromptOnDetect(value: boolean): void;
}

export function createMeetingDetectStore(storage: KeyValueStorage | undefined = windowStorage()) {
  return createStore<MeetingDetectStore>((set) => ({
    ...readMeetingDetect(storage),
    setPromptOnDetect(value) {
      set({ promptOnDetect: value });
      try {
        storage?.setItem(MEETING_DETECT_KEY, JSON.stringify({ promptOnDetect: value }));
      } catch (error) {
        console.warn('Failed to persist the meeting detect settings', error);
      }
    },
  }));
}

export const meetingDetectStore = createMeetingDetectStore();
export const usePromptOnDetect = () => useStore(meetingDetectStore, (state) => state.promptOnDetect);

export interface MeetingTarget {
  workspaceId: string;
  projectId: string;
}

export function readMeetingTarget(storage: KeyValueStorage | undefined = windowStorage()): MeetingTarget | null {
  try {
    const raw = storage?.getItem(MEETING_TARGET_KEY);
    if (!raw) return null;
    const value = JSON.parse(raw) as Partial<MeetingTarget> | null;
    if (typeof value !== 'object' || value === null) return null;
    const { workspaceId, projectId } = value;
    return typeof workspaceId === 'string' && workspaceId && typeof projectId === 'string' && projectId ? { workspaceId, projectId } : null;
  } catch (error) {
    console.warn('Failed to read the last meeting target', error);
    return null;
  }
}

export function writeMeetingTarget(target: MeetingTarget, storage: KeyValueStorage | undefined = windowStorage()): void {
  try {
    storage?.setItem(MEETING_TARGET_KEY, JSON.stringify({ workspaceId: target.workspaceId, projectId: target.projectId }));
  } catch (error) {
    console.warn('Failed to persist the last meeting target', error);
  }
}

interface Named {
  id: string;
}

/**
 * The prompt's choices: the picked workspace, else the last target's while it is still one of the
 * user's, else the first; the picked project, else the last target's when it is of that workspace,
 * else the workspace's first, else none.
 */
export function promptChoices<W extends Named, P extends Named & { workspaceId: string }>(
  workspaces: readonly W[],
  projects: readonly P[],
  picked: { workspaceId: string | null; projectId: string | null },
  last: MeetingTarget | null,
): { workspaceId: string | null; projectId: string | null; projects: P[] } {
  const has = (id: string | null | undefined) => !!id && workspaces.some((w) => w.id === id);
  const workspaceId = has(picked.workspaceId) ? picked.workspaceId : has(last?.workspaceId) ? last!.workspaceId : workspaces[0]?.id ?? null;
  const offered = projects.filter((p) => p.workspaceId === workspaceId);
  const inOffer = (id: string | null | undefined) => !!id && offered.some((p) => p.id === id);
  const projectId = inOffer(picked.projectId) ? picked.projectId : inOffer(last?.projectId) ? last!.projectId : offered[0]?.id ?? null;
  return { workspaceId, projectId, projects: offered };
}
