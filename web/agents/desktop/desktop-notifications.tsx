import { BellRing } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useAuth } from '../../app/auth/auth-store';
import { getSupabaseClient } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { errorMessage, invokeCommand, isDesktop, listenEvent } from '../../app/desktop/bridge';
import { logger } from '../../app/log/logger';
import { isDndActiveNow } from '../../app/presence/presence-store';
import { historyStore } from '../../app/router/history-store';
import { Button } from '../../app/ui/button';
import {
  freshNotificationTarget,
  notificationContent,
  PUSH_OPT_IN_DISMISSED_KEY,
  readDismissedAt,
  shouldShowPushOptIn,
  targetOfRow,
  type NotificationRow,
  type PendingNotificationTarget,
} from './notify-rules';

const notifyLog = logger.child({ feature: 'desktop-notify' });

export const FOCUS_CHANGED_EVENT = 'window:focus-changed';

function readStoredDismissal(): number | null {
  try {
    return readDismissedAt(localStorage.getItem(PUSH_OPT_IN_DISMISSED_KEY));
  } catch {
    return null;
  }
}

export interface PushOptInBannerProps {
  onEnable(): void;
  onDismiss(): void;
}

/** The strip inviting the user to turn desktop notifications on. */
export function PushOptInBanner({ onEnable, onDismiss }: PushOptInBannerProps) {
  const t = useTranslations('PushOptIn');
  return (
    <div data-slot="push-opt-in" className="flex w-full items-center gap-3 border-b border-border bg-primary/10 px-4 py-2 text-sm">
      <BellRing className="size-4 shrink-0 text-primary" aria-hidden />
      <p className="min-w-0 flex-1 truncate">{t('message')}</p>
      <Button variant="ghost" size="sm" onClick={onDismiss}>
        {t('later')}
      </Button>
      <Button size="sm" onClick={onEnable}>
        {t('enable')}
      </Button>
    </div>
  );
}

/** Shows one notification through the web view's notification interface. */
function showNotification(title: string, body: string): void {
  new Notification(title, { body });
}

/**
 * Turns the user's new inbox rows into desktop notifications while the main
 * window is in the background, opens the last one's target when the window
 * gains the focus soon after, and invites the user to allow notifications.
 */
export function DesktopNotifications() {
  if (!isDesktop()) return null;
  return <DesktopNotificationsInShell />;
}

function DesktopNotificationsInShell() {
  const userId = useAuth().user?.id ?? null;
  const [isSubscribed, setIsSubscribed] = useState<boolean | null>(null);
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const [now, setNow] = useState<number | null>(null);
  const pending = useRef<PendingNotificationTarget | null>(null);

  // Start: whether notifications are permitted, and the last "Later".
  useEffect(() => {
    let mounted = true;
    invokeCommand<boolean>('plugin:notification|is_permission_granted')
      .then(
        (granted) => granted === true,
        (failure: unknown) => {
          notifyLog.warn('failed to read notification permission', { error: errorMessage(failure) });
          return false;
        },
      )
      .then((granted) => {
        if (!mounted) return;
        setIsSubscribed(granted);
        setDismissedAt(readStoredDismissal());
        setNow(Date.now());
      });
    return () => {
      mounted = false;
    };
  }, []);

  // Delivery: the user's inserted rows, while notifications are permitted.
  useEffect(() => {
    if (userId === null || isSubscribed !== true) return;
    const client = getSupabaseClient();
    const onRow = async (row: NotificationRow) => {
      try {
        const focused = await invokeCommand<boolean>('plugin:window|is_focused');
        if (focused === true || isDndActiveNow()) return;
        const { title, body } = notificationContent(row);
        showNotification(title, body);
      } catch (failure) {
        notifyLog.warn('failed to send OS notification', { error: errorMessage(failure) });
        return;
      }
      pending.current = targetOfRow(row, Date.now());
    };
    const channel = client
      .channel(`desktop-notify:${userId}`)
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'notification', filter: `recipient_user_id=eq.${userId}` },
        (payload: { new: NotificationRow }) => void onRow(payload.new ?? {}),
      )
      .subscribe((status, error) => {
        if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
          notifyLog.warn('notification channel unavailable', { status, error: error.message });
        }
      });
    return () => {
      void client.removeChannel(channel);
    };
  }, [userId, isSubscribed]);

  // Opening: a focus gain soon after a notification opens its target, once.
  useEffect(() => {
    let disposed = false;
    let stop: (() => void) | null = null;
    listenEvent<{ focused?: unknown }>(FOCUS_CHANGED_EVENT, (payload) => {
      if (disposed || payload?.focused !== true) return;
      const target = freshNotificationTarget(pending.current, Date.now());
      pending.current = null;
      if (!target) return;
      if (target.workspaceId !== '') workNavStore.getState().requestScope(target.workspaceId, target.projectId);
      historyStore.getState().push(target.path);
    }).then(
      (unlisten) => {
        if (disposed) unlisten();
        else stop = unlisten;
      },
      (failure: unknown) => notifyLog.warn('failed to listen window focus', { error: errorMessage(failure) }),
    );
    return () => {
      disposed = true;
      stop?.();
      stop = null;
    };
  }, []);

  const enable = useCallback(() => {
    void (async () => {
      try {
        const answer = await Notification.requestPermission();
        if (answer === 'granted') setIsSubscribed(true);
      } catch (failure) {
        notifyLog.warn('notification permission request failed', { error: errorMessage(failure) });
      }
    })();
  }, []);

  const later = useCallback(() => {
    const at = Date.now();
    try {
      localStorage.setItem(PUSH_OPT_IN_DISMISSED_KEY, String(at));
    } catch {
      // Storage refused: the banner still hides for this mount.
    }
    setDismissedAt(at);
  }, []);

  if (isSubscribed === null || now === null || !shouldShowPushOptIn(isSubscribed, dismissedAt, now)) return null;
  return <PushOptInBanner onEnable={enable} onDismiss={later} />;
}
