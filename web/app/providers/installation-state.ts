// How a workspace's GitHub App installation stands, for the workspace settings.

export interface InstallationDiff {
  missingPermissions: readonly unknown[];
  missingEvents: readonly unknown[];
  upToDate: boolean;
}

export type InstallationLevel = 'suspended' | 'ok' | 'warn';

export interface InstallationState {
  level: InstallationLevel;
  /** The key of the headline text. */
  headline: 'suspended' | 'connectedUpToDate' | 'reauthRequired';
  /** Missing permissions plus missing events. */
  missingCount: number;
}

export function githubInstallationState({ suspended, diff }: { suspended: boolean; diff: InstallationDiff }): InstallationState {
  const missingCount = diff.missingPermissions.length + diff.missingEvents.length;
  if (suspended) return { level: 'suspended', headline: 'suspended', missingCount };
  if (diff.upToDate) return { level: 'ok', headline: 'connectedUpToDate', missingCount };
  return { level: 'warn', headline: 'reauthRequired', missingCount };
}
