// Which inbox rows become desktop notifications, what they open, and when
// the invitation to turn notifications on shows.

export const PUSH_OPT_IN_SNOOZE_MS = 2_592_000_000;
export const NOTIFICATION_OPEN_WINDOW_MS = 15_000;
export const PUSH_OPT_IN_DISMISSED_KEY = 'vexlor.push-optin.dismissed-at';
export const MAX_TARGET_LENGTH = 2_048;

export interface PendingNotificationTarget {
  path: string;
  workspaceId: string;
  projectId: string;
  at: number;
}

/** The fields of an inserted inbox row that a desktop notification reads. */
export interface NotificationRow {
  title?: unknown;
  snippet?: unknown;
  url?: unknown;
  workspace_id?: unknown;
  project_id?: unknown;
}

export function shouldShowPushOptIn(isSubscribed: boolean, dismissedAt: number | null, now: number): boolean {
  if (isSubscribed) return false;
  if (dismissedAt === null) return true;
  return now - dismissedAt >= PUSH_OPT_IN_SNOOZE_MS;
}

export function freshNotificationTarget(target: PendingNotificationTarget | null, now: number): PendingNotificationTarget | null {
  if (!target) return null;
  return now - target.at <= NOTIFICATION_OPEN_WINDOW_MS ? target : null;
}

// White space and control characters (C0, DEL, C1) and the separators that browsers treat as line breaks.
const UNSAFE_CHAR = /[\s\u0000-\u001f\u007f-\u009f\u2028\u2029]/u;

/**
 * Whether a row's address may be opened in the app: a path of its own, that
 * is one "/" then not another "/" or "\" (which would name another host),
 * no white space or control characters, at most 2,048 characters. A row's
 * address can come from other people's content, so anything else opens nothing.
 */
export function isInAppTarget(url: unknown): url is string {
  if (typeof url !== 'string' || url.length === 0 || url.length > MAX_TARGET_LENGTH) return false;
  if (url[0] !== '/' || url[1] === '/' || url[1] === '\\') return false;
  return !UNSAFE_CHAR.test(url);
}

const IDENTIFIER = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const identifierOr = (value: unknown): string => (typeof value === 'string' && IDENTIFIER.test(value) ? value : '');

/** The target a shown row leaves pending: none without an in-app address. */
export function targetOfRow(row: NotificationRow, at: number): PendingNotificationTarget | null {
  if (!isInAppTarget(row.url)) return null;
  const workspaceId = identifierOr(row.workspace_id);
  return { path: row.url, workspaceId, projectId: workspaceId === '' ? '' : identifierOr(row.project_id), at };
}

/** The title and body of the notification of a row. */
export function notificationContent(row: NotificationRow): { title: string; body: string } {
  const title = typeof row.title === 'string' && row.title !== '' ? row.title : 'Vexlor';
  const body = typeof row.snippet === 'string' ? row.snippet : '';
  return { title, body };
}

/** The stored time of the last "Later", or null. */
export function readDismissedAt(stored: string | null): number | null {
  if (stored === null || !/^\d+$/.test(stored)) return null;
  const value = Number(stored);
  return Number.isSafeInteger(value) ? value : null;
}
