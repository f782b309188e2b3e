import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage, isDesktop } from '../../app/desktop/bridge';
import { logger } from '../../app/log/logger';
import {
  applyDownloadEvent,
  IDLE,
  offerUpdate,
  shouldCheckForUpdates,
  UPDATE_CHECK_INTERVAL_MS,
  type AppUpdateStatus,
  type DownloadEvent,
} from './update-rules';
import { checkForUpdate, downloadAndInstall, relaunchApp, type FoundUpdate } from './updater';

const updateLog = logger.child({ module: 'app-update' });

export interface UpdateServices {
  checkForUpdate(): Promise<FoundUpdate | null>;
  downloadAndInstall(update: FoundUpdate, onEvent: (message: DownloadEvent) => void): Promise<void>;
  relaunchApp(): Promise<void>;
}

// The shell's updater and process facilities, reached through the bridge only when called.
const facilityServices: UpdateServices = { checkForUpdate, downloadAndInstall, relaunchApp };

export interface AppUpdateOptions {
  services?: UpdateServices;
  /** Whether the checks run; by default inside the desktop shell of a shipped build. */
  enabled?: boolean;
}

export interface AppUpdate {
  status: AppUpdateStatus;
  install(): void;
  dismiss(): void;
}

/**
 * The program's self-update: a check at mount and every hour while nothing is
 * shown, the offer, the download with its progress, the restart.
 */
export function useAppUpdate({ services = facilityServices, enabled }: AppUpdateOptions = {}): AppUpdate {
  const [status, setStatusState] = useState<AppUpdateStatus>(IDLE);
  const latest = useRef<AppUpdateStatus>(IDLE);
  const handle = useRef<FoundUpdate | null>(null);
  const dismissed = useRef<string | null>(null);
  const servicesRef = useRef(services);
  servicesRef.current = services;

  const setStatus = useCallback((next: AppUpdateStatus) => {
    latest.current = next;
    setStatusState(next);
  }, []);

  const checking = enabled ?? shouldCheckForUpdates(isDesktop(), import.meta.env.DEV);
  useEffect(() => {
    if (!checking) return;
    let mounted = true;
    const check = async () => {
      if (latest.current.phase !== 'idle') return;
      try {
        const found = await servicesRef.current.checkForUpdate();
        if (!mounted || !found) return;
        const offer = offerUpdate(latest.current, found.version, found.body ?? null, dismissed.current);
        if (!offer) return;
        handle.current = found;
        setStatus(offer);
      } catch (failure) {
        updateLog.warn('Failed to check for updates', { error: errorMessage(failure) });
      }
    };
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, [checking, setStatus]);

  const install = useCallback(() => {
    const update = handle.current;
    if (!update) return;
    setStatus({ phase: 'downloading', version: update.version, downloaded: 0, total: null });
    void (async () => {
      try {
        await servicesRef.current.downloadAndInstall(update, (message) => setStatus(applyDownloadEvent(latest.current, message)));
        setStatus({ phase: 'installed', version: update.version });
        await servicesRef.current.relaunchApp();
      } catch (failure) {
        const message = errorMessage(failure);
        updateLog.error('Failed to install update', { error: message, version: update.version });
        setStatus({ phase: 'error', version: update.version, message });
      }
    })();
  }, [setStatus]);

  const dismiss = useCallback(() => {
    const current = latest.current;
    if (current.phase !== 'idle') dismissed.current = current.version;
    setStatus(IDLE);
  }, [setStatus]);

  return { status, install, dismiss };
}
