// The security page's order: open alerts first, then by severity, then the most recently updated.
import type { SecurityAlert, SecurityAlertState, SecuritySeverity } from '../../app/work/development';

export const SEVERITY_ORDER: readonly SecuritySeverity[] = ['critical', 'high', 'medium', 'low', 'unknown'];

export const SEVERITY_COLORS: Record<SecuritySeverity, string> = {
  critical: '#f4655b',
  high: '#f59e42',
  medium: '#e2c04f',
  low: '#8b95a3',
  unknown: '#8b95a3',
};

export const ALERT_STATE_COLORS: Record<SecurityAlertState, string> = { open: '#f5b544', fixed: '#3fb97f', dismissed: '#8b95a3' };

const updatedTime = (alert: Pick<SecurityAlert, 'updatedAt'>): number | null => {
  if (!alert.updatedAt) return null;
  const time = Date.parse(alert.updatedAt);
  return Number.isNaN(time) ? null : time;
};

/** The alerts of the given repositories, open first, then by severity, then newest update (no time last). */
export function alertsOfProject<T extends Pick<SecurityAlert, 'repositoryId' | 'state' | 'severity' | 'updatedAt'>>(
  alerts: readonly T[],
  repositoryIds: ReadonlySet<string>,
): T[] {
  return alerts
    .filter((alert) => repositoryIds.has(alert.repositoryId))
    .map((alert, index) => ({ alert, index, time: updatedTime(alert) }))
    .sort((a, b) => {
      const open = Number(b.alert.state === 'open') - Number(a.alert.state === 'open');
      if (open !== 0) return open;
      const severity = SEVERITY_ORDER.indexOf(a.alert.severity) - SEVERITY_ORDER.indexOf(b.alert.severity);
      if (severity !== 0) return severity;
      if (a.time !== b.time) {
        if (a.time === null) return 1;
        if (b.time === null) return -1;
        return b.time - a.time;
      }
      return a.index - b.index;
    })
    .map((entry) => entry.alert);
}
