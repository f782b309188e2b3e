import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { logger } from '../log/logger';
import { isRememberablePathFor } from '../router/paths';
import { writeBounded } from './bounded-map';
import { preferenceStorage, registerRehydrate } from './preference-storage';

export type Density = 'comfortable' | 'compact';

export interface PendingScope {
  workspaceId: string;
  projectId: string;
}

export interface WorkNavPersisted {
  accountId: string;
  workspaceId: string;
  projectId: string;
  density: Density;
  lastProjectByWorkspace: Record<string, string>;
  lastPathnameByWorkspace: Record<string, string>;
  workspaceOrder: string[];
  sectionOpen: Record<string, boolean>;
}

export interface WorkNavState extends WorkNavPersisted {
  pendingScope: PendingScope | null;
  hydrated: boolean;
  switchWorkspace(workspaceId: string, accountId: string, projectId?: string): void;
  /** Selects exactly this scope, without falling back to a remembered project. */
  selectScope(workspaceId: string, accountId: string, projectId: string): void;
  setProject(projectId: string): void;
  setLastPathname(workspaceId: string, path: string): void;
  requestScope(workspaceId: string, projectId: string): void;
  clearPendingScope(): void;
  setWorkspaceOrder(ids: string[]): void;
  setSectionOpen(key: string, open: boolean): void;
  setDensity(density: Density): void;
}

export const WORK_NAV_STORAGE_KEY = 'vexlor:work-nav';
export const WORK_NAV_VERSION = 2;

export const WORK_NAV_DEFAULTS: WorkNavPersisted = {
  accountId: 'default',
  workspaceId: '',
  projectId: '',
  density: 'comfortable',
  lastProjectByWorkspace: {},
  lastPathnameByWorkspace: {},
  workspaceOrder: [],
  sectionOpen: {},
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function stringMap(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined;
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
}

/**
 * The persisted fields of a stored record of any version, each missing or
 * malformed field replaced by its default. Records older than version 2 knew
 * only the selection: it becomes the one remembered project.
 */
export function migrateWorkNav(stored: unknown, version: number): WorkNavPersisted {
  const s = isRecord(stored) ? stored : {};
  const text = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
  const sectionOpen = isRecord(s.sectionOpen)
    ? Object.fromEntries(Object.entries(s.sectionOpen).filter((entry): entry is [string, boolean] => typeof entry[1] === 'boolean'))
    : {};
  const state: WorkNavPersisted = {
    accountId: text(s.accountId, WORK_NAV_DEFAULTS.accountId),
    workspaceId: text(s.workspaceId, ''),
    projectId: text(s.projectId, ''),
    density: s.density === 'compact' ? 'compact' : 'comfortable',
    lastProjectByWorkspace: stringMap(s.lastProjectByWorkspace) ?? {},
    lastPathnameByWorkspace: stringMap(s.lastPathnameByWorkspace) ?? {},
    workspaceOrder: Array.isArray(s.workspaceOrder) ? s.workspaceOrder.filter((id): id is string => typeof id === 'string') : [],
    sectionOpen,
  };
  if (version < 2 && state.workspaceId !== '' && state.projectId !== '') {
    state.lastProjectByWorkspace = { [state.workspaceId]: state.projectId };
  }
  return state;
}

const persistedFields = (state: WorkNavState): WorkNavPersisted => ({
  accountId: state.accountId,
  workspaceId: state.workspaceId,
  projectId: state.projectId,
  density: state.density,
  lastProjectByWorkspace: state.lastProjectByWorkspace,
  lastPathnameByWorkspace: state.lastPathnameByWorkspace,
  workspaceOrder: state.workspaceOrder,
  sectionOpen: state.sectionOpen,
});

export function createWorkNavStore() {
  const store = create<WorkNavState>()(
    persist(
      (set, get) => {
        const select = (workspaceId: string, accountId: string, projectId: string) => {
          const { lastProjectByWorkspace } = get();
          set({
            workspaceId,
            accountId,
            projectId,
            ...(workspaceId !== '' && projectId !== ''
              ? { lastProjectByWorkspace: writeBounded(lastProjectByWorkspace, workspaceId, projectId) }
              : {}),
          });
        };
        return {
          ...WORK_NAV_DEFAULTS,
          pendingScope: null,
          hydrated: false,
          switchWorkspace(workspaceId, accountId, projectId) {
            const chosen = projectId || get().lastProjectByWorkspace[workspaceId] || '';
            select(workspaceId, accountId, chosen);
          },
          selectScope: select,
          setProject(projectId) {
            const { workspaceId, lastProjectByWorkspace } = get();
            set({
              projectId,
              ...(workspaceId !== '' && projectId !== ''
                ? { lastProjectByWorkspace: writeBounded(lastProjectByWorkspace, workspaceId, projectId) }
                : {}),
            });
          },
          setLastPathname(workspaceId, path) {
            const { lastPathnameByWorkspace } = get();
            if (workspaceId === '' || !isRememberablePathFor(workspaceId, path) || lastPathnameByWorkspace[workspaceId] === path) return;
            set({ lastPathnameByWorkspace: writeBounded(lastPathnameByWorkspace, workspaceId, path) });
          },
          requestScope: (workspaceId, projectId) => set({ pendingScope: { workspaceId, projectId } }),
          clearPendingScope: () => set({ pendingScope: null }),
          setWorkspaceOrder: (ids) => set({ workspaceOrder: [...ids] }),
          setSectionOpen(key, open) {
            const { sectionOpen } = get();
            if (sectionOpen[key] === open) return;
            set({ sectionOpen: { ...sectionOpen, [key]: open } });
          },
          setDensity: (density) => set({ density }),
        };
      },
      {
        name: WORK_NAV_STORAGE_KEY,
        version: WORK_NAV_VERSION,
        storage: createJSONStorage(() => preferenceStorage),
        skipHydration: true,
        partialize: persistedFields,
        migrate: (stored, version) => migrateWorkNav(stored, version) as unknown as WorkNavState,
        // Stored records of the current version are checked field by field as well.
        merge: (stored, current) => (stored === undefined ? current : { ...current, ...migrateWorkNav(stored, WORK_NAV_VERSION) }),
        onRehydrateStorage: () => (_state, error) => {
          if (error) logger.warn('work-nav: failed to read persisted state', { error: String(error) });
          store.setState({ hydrated: true });
        },
      },
    ),
  );
  return store;
}

export type WorkNavStore = ReturnType<typeof createWorkNavStore>;

/** The window's navigation store. */
export const workNavStore = createWorkNavStore();

registerRehydrate(() => workNavStore.persist.rehydrate());
