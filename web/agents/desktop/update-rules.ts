// What the update banner shows and when the program asks for a newer version.

export type AppUpdateStatus =
  | { phase: 'idle' }
  | { phase: 'available'; version: string; notes: string | null }
  | { phase: 'downloading'; version: string; downloaded: number; total: number | null }
  | { phase: 'installed'; version: string }
  | { phase: 'error'; version: string; message: string };

/** One progress message of a download and install, as the updater sends them. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

export const IDLE: AppUpdateStatus = Object.freeze({ phase: 'idle' });

/** Only the shipped desktop program asks for updates. */
export function shouldCheckForUpdates(desktop: boolean, developmentBuild: boolean): boolean {
  return desktop && !developmentBuild;
}

/** The offer of a found version, or null while something else is shown or the version was dismissed. */
export function offerUpdate(
  current: AppUpdateStatus,
  version: string,
  notes: string | null,
  dismissedVersion: string | null,
): AppUpdateStatus | null {
  if (current.phase !== 'idle' || version === dismissedVersion) return null;
  return { phase: 'available', version, notes };
}

/** The status after one progress message; outside a download nothing changes. */
export function applyDownloadEvent(status: AppUpdateStatus, message: DownloadEvent): AppUpdateStatus {
  if (status.phase !== 'downloading') return status;
  switch (message.event) {
    case 'Started': {
      const length = message.data?.contentLength;
      return { ...status, total: typeof length === 'number' ? length : null };
    }
    case 'Progress':
      return { ...status, downloaded: status.downloaded + message.data.chunkLength };
    case 'Finished':
      return status.total === null ? status : { ...status, downloaded: status.total };
    default:
      return status;
  }
}

/** A whole percentage of a download of known length, at most 100; null otherwise. */
export function downloadPercent(status: AppUpdateStatus): number | null {
  if (status.phase !== 'downloading' || status.total === null || status.total <= 0) return null;
  return Math.min(100, Math.round((status.downloaded / status.total) * 100));
}

/** Reads a progress message of the channel; null for anything else. */
export function readDownloadEvent(message: unknown): DownloadEvent | null {
  if (typeof message !== 'object' || message === null) return null;
  const { event, data } = message as { event?: unknown; data?: unknown };
  const fields = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
  if (event === 'Started') {
    const length = fields.contentLength;
    return { event, data: { contentLength: typeof length === 'number' && Number.isFinite(length) ? length : null } };
  }
  if (event === 'Progress') {
    const chunk = fields.chunkLength;
    return typeof chunk === 'number' && Number.isFinite(chunk) && chunk >= 0 ? { event, data: { chunkLength: chunk } } : null;
  }
  if (event === 'Finished') return { event };
  return null;
}
