import type { Notification } from '../../app/chat/notifications';

const AGENT_RUN_OUTCOMES: Record<string, string> = {
  done: 'lineAgentRunDone',
  failed: 'lineAgentRunFailed',
  skipped: 'lineAgentRunSkipped',
  missed: 'lineAgentRunMissed',
  awaiting_input: 'lineAgentRunAwaitingInput',
};

/** The catalog key of an inbox row's line; the "NoActor" twin when no actor name is known. */
export function notificationLineKey(note: Pick<Notification, 'type' | 'subjectType' | 'snippet'>, hasActor: boolean): string {
  const key = baseKey(note);
  return hasActor ? key : `${key}NoActor`;
}

function baseKey({ type, subjectType, snippet }: Pick<Notification, 'type' | 'subjectType' | 'snippet'>): string {
  if (type === 'agent_run') {
    const colon = snippet.indexOf(':');
    const outcome = colon >= 0 ? snippet.slice(0, colon).trim() : null;
    return (outcome !== null && AGENT_RUN_OUTCOMES[outcome]) || 'lineAgentRun';
  }
  if (type === 'assigned') return 'lineAssigned';
  if (type === 'message') return 'lineMessageChat';
  if (subjectType === 'doc_comment') return 'lineMentionDoc';
  if (subjectType === 'channel_message') return 'lineMentionChat';
  return 'lineMention';
}

/** Whole minutes since a time, never negative. */
export function minutesSince(iso: string, now: number): number {
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return 0;
  return Math.max(0, Math.round((now - at) / 60_000));
}

/** A relative age in the locale's words, from whole minutes. */
export function relativeAge(minutes: number, locale: string): string {
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  if (minutes < 60) return format.format(-minutes, 'minute');
  const hours = Math.round(minutes / 60);
  if (hours < 24) return format.format(-hours, 'hour');
  const days = Math.round(hours / 24);
  if (days < 30) return format.format(-days, 'day');
  const months = Math.round(days / 30);
  if (months < 12) return format.format(-months, 'month');
  return format.format(-Math.round(months / 12), 'year');
}
