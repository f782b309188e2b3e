import { onlineManager, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { failureStatus, invokeWorkFunction, type FunctionBody } from '../cloud/functions';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { useToast } from '../ui/toast';

export const WORK_OUTBOX_KEY = 'vexlor.work.outbox.v1';

/** One queued issue write. */
export interface WorkOutboxEntry {
  id: string;
  /** The user whose session made the write; it is only ever sent with that user's session. */
  userId: string;
  fn: 'work-item' | 'scrum';
  body: FunctionBody;
  issueId: string;
  patch?: Record<string, unknown>;
  /** Sent at once because the client was online; its request is owned by the write that made it. */
  inflight: boolean;
  enqueuedAt: number;
}

export function newOutboxEntryId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `pw-${Date.now()}-${Math.floor(Math.random() * 1_000_000_000)}`;
}

function isEntry(value: unknown): value is WorkOutboxEntry {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Partial<WorkOutboxEntry>;
  return (
    typeof entry.id === 'string' &&
    typeof entry.userId === 'string' &&
    (entry.fn === 'work-item' || entry.fn === 'scrum') &&
    typeof entry.body === 'object' &&
    entry.body !== null &&
    typeof entry.issueId === 'string'
  );
}

/**
 * The stored list. A write whose window closed while it was in flight has no
 * owner any more: it becomes sendable again, so the flush resends it. Entries
 * that do not name their user cannot be sent safely and are dropped.
 */
function loadEntries(): WorkOutboxEntry[] {
  let text: string | null;
  try {
    text = localStorage.getItem(WORK_OUTBOX_KEY);
  } catch {
    return [];
  }
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    logger.error('[entities/work] outbox load failed, discarding:', { error: errorMessage(error) });
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries = parsed.filter(isEntry);
  if (entries.length !== parsed.length) {
    logger.warn('[entities/work] outbox entries without a user dropped', { count: parsed.length - entries.length });
  }
  return entries.map((entry) => (entry.inflight ? { ...entry, inflight: false } : entry));
}

let entries: WorkOutboxEntry[] | null = null;

function current(): WorkOutboxEntry[] {
  entries ??= loadEntries();
  return entries;
}

function persist(next: WorkOutboxEntry[]): void {
  entries = next;
  try {
    localStorage.setItem(WORK_OUTBOX_KEY, JSON.stringify(next));
  } catch (error) {
    logger.error('[entities/work] outbox persist failed:', { error: errorMessage(error) });
  }
}

export function getWorkOutbox(): readonly WorkOutboxEntry[] {
  return current();
}

/** The entries one user made; only these are laid over that user's lists. */
export function workOutboxOf(userId: string | null | undefined): WorkOutboxEntry[] {
  return current().filter((entry) => entry.userId === userId);
}

export function enqueueWorkWrite(entry: WorkOutboxEntry): void {
  const list = current();
  if (list.some((queued) => queued.id === entry.id)) return;
  persist([...list, entry]);
}

/** Removes the entry with that id. */
export function updateWorkOutbox(id: string): void {
  const list = current();
  if (!list.some((entry) => entry.id === id)) return;
  persist(list.filter((entry) => entry.id !== id));
}

export { overlayPendingPatches, pendingIssuePatch } from './overlay';

/**
 * A refusal of the write itself, which no retry can change: a 4xx other than an expired or revoked
 * session (401, sent again with a fresh one), a time-out (408) or a rate limit (429).
 */
export function isPermanentRefusal(error: unknown): boolean {
  const status = failureStatus(error);
  return status !== null && status >= 400 && status < 500 && status !== 401 && status !== 408 && status !== 429;
}

export interface FlushHooks {
  /** An entry the server refused for good was dropped; its optimistic change must be undone. */
  onDropped?(entry: WorkOutboxEntry, message: string): void;
}

async function sessionUserId(): Promise<string | null> {
  const { data } = await getSupabaseClient().auth.getSession();
  return data.session?.user.id ?? null;
}

let passRunning = false;

/**
 * One replay pass in queue order. Entries of another user wait for that
 * user's session; a temporary failure (and a refused session) ends the pass
 * and keeps the entry and all behind it; a permanent refusal drops the entry
 * and goes on.
 */
export async function flushWorkOutbox(hooks: FlushHooks = {}): Promise<void> {
  if (passRunning || !onlineManager.isOnline()) return;
  passRunning = true;
  try {
    for (const entry of current()) {
      if (entry.inflight) continue;
      if (!onlineManager.isOnline()) return;
      if ((await sessionUserId()) !== entry.userId) continue;
      try {
        await invokeWorkFunction(entry.fn, entry.body);
        updateWorkOutbox(entry.id);
      } catch (error) {
        if (isPermanentRefusal(error)) {
          logger.error('[features/work-write] outbox write refused, dropped:', { error: errorMessage(error) });
          updateWorkOutbox(entry.id);
          hooks.onDropped?.(entry, errorMessage(error));
          continue;
        }
        logger.error('[features/work-write] outbox flush item failed, will retry:', { error: errorMessage(error) });
        return;
      }
    }
  } finally {
    passRunning = false;
  }
}

/** Undoes a dropped write's optimistic change: the issue lists and the issue's detail are read again. */
export function rollBackDroppedWrite(client: QueryClient, entry: WorkOutboxEntry): void {
  void client.invalidateQueries({ queryKey: ['work', 'issues'] });
  void client.invalidateQueries({ queryKey: ['work', 'issue-detail', entry.issueId] });
}

/** Flushes when mounted, on every return online and whenever a new session arrives. */
export function useWorkOutboxFlush(): void {
  const queryClient = useQueryClient();
  const toast = useToast();
  const t = useTranslations('common');
  useEffect(() => {
    const hooks: FlushHooks = {
      onDropped(entry, message) {
        rollBackDroppedWrite(queryClient, entry);
        toast(t('actionFailed', { message }), 'error');
      },
    };
    void flushWorkOutbox(hooks);
    const offOnline = onlineManager.subscribe((online) => {
      if (online) void flushWorkOutbox(hooks);
    });
    // Writes kept back by a refused (expired or revoked) session go out with the next one.
    const offSession = authStore.subscribe((state, previous) => {
      const token = state.session?.access_token;
      if (token && token !== previous.session?.access_token) void flushWorkOutbox(hooks);
    });
    return () => {
      offOnline();
      offSession();
    };
  }, [queryClient, toast, t]);
}

/** Test seam: forget the in-memory list so the next use loads it from storage again. */
export function reloadWorkOutboxForTests(): void {
  entries = null;
  passRunning = false;
}
