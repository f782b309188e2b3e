import { useEffect } from 'react';
import { useTranslations } from 'use-intl';
import { useUnreadBadgeCount } from '../../app/chat/notifications';
import { errorMessage, invokeCommand, isDesktop } from '../../app/desktop/bridge';
import { logger } from '../../app/log/logger';

// The shell's tray menu texts and the main window's badge.

export interface TrayLabels {
  open: string;
  meetings: string;
  quit: string;
}

export function setTrayLabels(labels: TrayLabels): Promise<void> {
  return invokeCommand<void>('set_tray_labels', { labels: { open: labels.open, meetings: labels.meetings, quit: labels.quit } });
}

/** Gives the tray menu the texts of the current language, at mount and whenever they change. */
export function useTrayLabels(): void {
  const t = useTranslations('Tray');
  const open = t('open');
  const meetings = t('meetings');
  const quit = t('quit');
  useEffect(() => {
    if (!isDesktop()) return;
    setTrayLabels({ open, meetings, quit }).catch((failure: unknown) => console.error('[tray] failed to localize the tray menu:', failure));
  }, [open, meetings, quit]);
}

const badgeLog = logger.child({ feature: 'dock-badge' });

/** The badge value for an unread count: the count above 0, else none (cleared). */
export function badgeValue(count: number): number | null {
  return count > 0 ? count : null;
}

/** The main window's badge follows the unread mention and message count. */
export function useDockBadge(): void {
  const count = useUnreadBadgeCount();
  useEffect(() => {
    if (!isDesktop()) return;
    invokeCommand('plugin:window|set_badge_count', { value: badgeValue(count) }).catch((failure: unknown) =>
      badgeLog.error('failed to set badge count', { error: errorMessage(failure) }),
    );
  }, [count]);
}

export function TrayLabelsEffect(): null {
  useTrayLabels();
  return null;
}

export function DockBadgeEffect(): null {
  useDockBadge();
  return null;
}
