// The work-sync catch-up: reads the change log from where this device
// stopped and refreshes exactly the cached work queries the changes touch.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import type { CloudClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { isWorkWriteInFlight, workKeys } from '../work/keys';
import { applyIssueSyncEvents } from './issue-sync';
import { localSyncStorage, readSyncCursor, writeSyncCursor } from './sync-cursor';
import { queryKeysForRow, syncLogEvent, type SyncLogEvent, type SyncLogRow } from './sync-events';

export const SYNC_PAGE_SIZE = 500;
export const SYNC_MAX_PAGES = 10;
/** While a work write is in flight the catch-up asks again after this long. */
export const SYNC_WRITE_WAIT_MS = 250;

const LOG = '[features/work-realtime]';

/** A log id as a number: the client library may hand a big integer over as a text. */
function logId(value: unknown): number {
  const id = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
  if (typeof id !== 'number' || !Number.isSafeInteger(id)) throw new Error(`unexpected sync log id: ${String(value)}`);
  return id;
}

/** The newest change-log id the user can read; 0 when there is none. */
export async function fetchSyncHead(cloud: CloudClient): Promise<number> {
  const { data, error } = await cloud.from('sync_log').select('id').order('id', { ascending: false }).limit(1);
  if (error) throw new Error(`Failed to fetch sync head: ${error.message}`);
  const row = (data as Array<{ id: unknown }> | null)?.[0];
  return row ? logId(row.id) : 0;
}

async function fetchSyncPage(cloud: CloudClient, after: number): Promise<SyncLogRow[]> {
  const { data, error } = await cloud
    .from('sync_log')
    .select('id, table_name, row_id, op, row')
    .gt('id', after)
    .order('id', { ascending: true })
    .limit(SYNC_PAGE_SIZE);
  if (error) throw new Error(`Failed to fetch sync log: ${error.message}`);
  return ((data ?? []) as SyncLogRow[]).map((row) => ({ ...row, id: logId(row.id) }));
}

const invalidateAllWork = (client: QueryClient) => void client.invalidateQueries({ queryKey: workKeys.all });

export interface CatchUpOptions {
  /**
   * Applies the events of one page to the cache directly; answers for each
   * event whether it did, and the keys of an applied event are not
   * invalidated. Issue changes are applied to the cached lists unless another
   * function is given.
   */
  applyEvents?(client: QueryClient, events: readonly SyncLogEvent[]): boolean[];
}

/**
 * One catch-up run. Without a stored cursor the log's head is read first and
 * only then is the whole work cache invalidated, so a change committed while
 * the lists refetch lies after the stored head and is read by the next run.
 */
export async function catchUpWorkSync(
  client: QueryClient,
  cloud: CloudClient,
  storage: Storage | null = localSyncStorage(),
  { applyEvents = applyIssueSyncEvents }: CatchUpOptions = {},
): Promise<void> {
  const cursor = storage ? readSyncCursor(storage) : null;
  if (!storage || !cursor) {
    if (!storage) {
      invalidateAllWork(client);
      return;
    }
    let head: number | null = null;
    try {
      head = await fetchSyncHead(cloud);
    } catch (error) {
      logger.warn(`${LOG} sync cursor bootstrap failed:`, { error: errorMessage(error) });
    }
    invalidateAllWork(client);
    if (head === null) return;
    try {
      writeSyncCursor(storage, head);
    } catch (error) {
      logger.warn(`${LOG} sync cursor bootstrap failed:`, { error: errorMessage(error) });
    }
    return;
  }

  try {
    let last = cursor.id;
    for (let page = 1; page <= SYNC_MAX_PAGES; page += 1) {
      const rows = await fetchSyncPage(cloud, last);
      const touched = new Map<string, QueryKey>();
      const events = rows.map((row) => syncLogEvent(row));
      const applied = applyEvents(client, events);
      events.forEach((event, i) => {
        if (applied[i]) return;
        for (const key of queryKeysForRow(event)) touched.set(JSON.stringify(key), key);
      });
      if (rows.length > 0) last = rows[rows.length - 1].id;
      for (const queryKey of touched.values()) void client.invalidateQueries({ queryKey });
      if (rows.length < SYNC_PAGE_SIZE) break;
      // A gap longer than the pages read: the rest of it is covered by reading everything again.
      if (page === SYNC_MAX_PAGES) invalidateAllWork(client);
    }
    writeSyncCursor(storage, last);
  } catch (error) {
    logger.warn(`${LOG} sync catch-up failed, falling back to full reconcile:`, { error: errorMessage(error) });
    invalidateAllWork(client);
  }
}

export interface WorkSyncTrigger {
  trigger(): void;
  dispose(): void;
}

export interface WorkSyncTriggerOptions {
  /** One catch-up run (the catch-up above by default). */
  run?(client: QueryClient, cloud: CloudClient): Promise<void>;
}

/**
 * Runs catch-ups one at a time. A request during a run makes exactly one more
 * run after it, however many arrive; while a work write is in flight the
 * request waits and asks again every 250 ms, so an optimistic change is never
 * overwritten by data read before its write finished.
 */
export function createWorkSyncTrigger(
  client: QueryClient,
  cloud: CloudClient,
  { run = (c, cl) => catchUpWorkSync(c, cl) }: WorkSyncTriggerOptions = {},
): WorkSyncTrigger {
  let running = false;
  let pending = false;
  let disposed = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const trigger = (): void => {
    if (disposed) return;
    if (isWorkWriteInFlight(client)) {
      pending = true;
      timer ??= setTimeout(() => {
        timer = null;
        trigger();
      }, SYNC_WRITE_WAIT_MS);
      return;
    }
    if (running) {
      pending = true;
      return;
    }
    running = true;
    // This run reads everything logged so far: requests made before it are answered by it.
    pending = false;
    void (async () => {
      try {
        await run(client, cloud);
      } catch (error) {
        logger.warn(`${LOG} catch-up failed:`, { error: errorMessage(error) });
      } finally {
        running = false;
        if (pending) {
          pending = false;
          trigger();
        }
      }
    })();
  };

  return {
    trigger,
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
