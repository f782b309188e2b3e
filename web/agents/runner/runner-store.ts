// This device's schedule runner settings, kept in local storage, and the run
// in progress, which outlives the panel that started it.
import { create } from 'zustand';

export const SCHEDULE_RUNNER_KEY = 'vexlor-desktop.schedule-runner';

export interface ScheduleRunnerSettings {
  autoRun: boolean;
  catchUp: boolean;
  launchAtLogin: boolean;
}

export type ScheduleRunnerField = keyof ScheduleRunnerSettings;

export interface ScheduleRunnerState extends ScheduleRunnerSettings {
  set(field: ScheduleRunnerField, value: boolean): void;
}

export const DEFAULT_SCHEDULE_RUNNER_SETTINGS: Readonly<ScheduleRunnerSettings> = Object.freeze({ autoRun: true, catchUp: true, launchAtLogin: false });

export type RunnerStorage = Pick<Storage, 'getItem' | 'setItem'>;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The stored settings; anything missing, not JSON or not a boolean takes its default. */
export function readScheduleRunnerSettings(storage: RunnerStorage | null): ScheduleRunnerSettings {
  let text: string | null;
  try {
    if (!storage) throw new Error('no local storage');
    text = storage.getItem(SCHEDULE_RUNNER_KEY);
  } catch {
    console.warn('Failed to read the schedule runner settings, using defaults');
    return { ...DEFAULT_SCHEDULE_RUNNER_SETTINGS };
  }
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const value = isObject(stored) ? stored : {};
  const pick = (field: ScheduleRunnerField) => (typeof value[field] === 'boolean' ? (value[field] as boolean) : DEFAULT_SCHEDULE_RUNNER_SETTINGS[field]);
  return { autoRun: pick('autoRun'), catchUp: pick('catchUp'), launchAtLogin: pick('launchAtLogin') };
}

export function createScheduleRunnerStore(storage: RunnerStorage | null) {
  return create<ScheduleRunnerState>()((set, get) => ({
    ...readScheduleRunnerSettings(storage),
    set(field, value) {
      set({ [field]: value } as Partial<ScheduleRunnerSettings>);
      const { autoRun, catchUp, launchAtLogin } = get();
      try {
        if (!storage) throw new Error('no local storage');
        storage.setItem(SCHEDULE_RUNNER_KEY, JSON.stringify({ autoRun, catchUp, launchAtLogin }));
      } catch {
        console.warn('Failed to persist the schedule runner settings');
      }
    },
  }));
}

function windowStorage(): RunnerStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const scheduleRunnerStore = createScheduleRunnerStore(windowStorage());

/** The run this device is working on (at most one), and the runner's last failure. */
export interface ScheduleRunningState {
  runningId: string | null;
  runningName: string | null;
  error: string | null;
}

export const scheduleRunningStore = create<ScheduleRunningState>()(() => ({ runningId: null, runningName: null, error: null }));
