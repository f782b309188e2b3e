import { logger, type Logger } from '../log/logger';
import { SHARE_KINDS, type ShareKind } from './links';

export const SHARE_METRIC_NAMES = [
  'share_panel_opened',
  'link_copied',
  'share_sheet_opened',
  'link_received',
  'login_required',
  'destination_opened',
  'link_failed',
] as const;
export type ShareMetricName = (typeof SHARE_METRIC_NAMES)[number];

let sink: Logger = logger.child({ component: 'share-metrics' });

/** Replaces where share metrics go (tests); returns the previous sink. */
export function setShareMetricsSink(next: Logger): Logger {
  const previous = sink;
  sink = next;
  return previous;
}

/** Records one share event; unknown names or kinds are ignored, and so is a failing sink. */
export function trackShareEvent(name: string, targetKind: string): void {
  if (!(SHARE_METRIC_NAMES as readonly string[]).includes(name) || !(SHARE_KINDS as readonly string[]).includes(targetKind)) return;
  try {
    sink.info('share.metric', { name: name as ShareMetricName, targetKind: targetKind as ShareKind });
  } catch {
    // Metrics never stand in the way.
  }
}
