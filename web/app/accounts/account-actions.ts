// Adding, adopting, switching and removing accounts. The cloud client holds
// one live session; the other accounts keep theirs stashed. Every change of
// the live account is followed by a page reload (the callers' part), so that
// stores, caches and channels start again under the new user.
import type { Session } from '@supabase/supabase-js';
import type { CloudClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import type { AccountStorage } from './accounts-store';
import {
  displayNameFor,
  findByUserId,
  readAccounts,
  readActiveId,
  removeAccountRecords,
  setActiveId,
  upsertAccount,
  type AccountEntry,
} from './registry';
import type { StashedSession } from './stash';

const accountsLog = logger.child({ module: 'accounts' });

export type AccountErrorKind = 'no-stash' | 'restore-failed' | 'sign-out-failed';

export interface AccountError {
  kind: AccountErrorKind;
  message: string;
}

export type AccountResult<T = void> = { ok: true; value: T } | { ok: false; error: AccountError };

const ok = <T>(value: T): AccountResult<T> => ({ ok: true, value });
const fail = (kind: AccountErrorKind, message: string): AccountResult<never> => ({ ok: false, error: { kind, message } });

export const RESTORE_FAILED = 'failed to restore target session';
export const SIGN_OUT_FAILED = 'failed to sign out';
export const noStashMessage = (localId: string) => `no stashed session for account ${localId}`;

const SESSION_POLLS = 10;
const SESSION_POLL_MS = 100;

const tokensOf = (session: Session): StashedSession => ({ accessToken: session.access_token, refreshToken: session.refresh_token });

/** The client's live session: asked up to ten times, 100 ms apart; null when none appears. */
export async function waitForLiveSession(client: CloudClient, polls = SESSION_POLLS, pollMs = SESSION_POLL_MS): Promise<Session | null> {
  for (let attempt = 0; attempt < polls; attempt += 1) {
    if (attempt > 0) await new Promise((resolve) => setTimeout(resolve, pollMs));
    try {
      const { data } = await client.auth.getSession();
      if (data.session) return data.session;
    } catch (error) {
      accountsLog.warn('reading the live session failed', { error: errorMessage(error) });
    }
  }
  return null;
}

/**
 * Before another account signs in: the live account gets its registry entry
 * (not made active) and its tokens stashed, so that it can be switched back
 * to. Answers the entry, or null without a live session with an e-mail.
 */
export async function beginAddAccount(storage: AccountStorage, client: CloudClient): Promise<AccountEntry | null> {
  const session = await waitForLiveSession(client);
  const email = session?.user.email;
  if (!session || !email) return null;
  const entry = findByUserId(storage.local, session.user.id) ?? upsertAccount(storage.local, { userId: session.user.id, email, displayName: displayNameFor(email) });
  await storage.stashes.write(entry.localId, tokensOf(session));
  return entry;
}

/** Records the live user as the active account, keeping the `localId` of a known user. */
export function adoptAccount(storage: AccountStorage, user: { userId: string; email: string; displayName: string }): AccountEntry {
  const entry = upsertAccount(storage.local, user);
  setActiveId(storage.local, entry.localId);
  return entry;
}

/** Makes stashed tokens the client's live session; false when the cloud refuses them. */
async function makeLive(client: CloudClient, tokens: StashedSession): Promise<boolean> {
  try {
    const { data, error } = await client.auth.setSession({ access_token: tokens.accessToken, refresh_token: tokens.refreshToken });
    return !error && data.session !== null;
  } catch (error) {
    accountsLog.warn('setting a stashed session failed', { error: errorMessage(error) });
    return false;
  }
}

/**
 * Swaps the live session for the target account's stashed one. The live
 * account's tokens are stashed first. When the cloud refuses the target's
 * tokens, the previous session is made live again (the client library has
 * dropped it by then) and the target's dead stash is deleted, so that the
 * next choice of that account asks for a fresh sign-in.
 */
export async function switchAccount(storage: AccountStorage, client: CloudClient, localId: string): Promise<AccountResult> {
  // The two reads are independent; each is a round trip to protected storage in the desktop shell.
  const [target, { data }] = await Promise.all([storage.stashes.read(localId), client.auth.getSession()]);
  if (!target) return fail('no-stash', noStashMessage(localId));

  let previous: { localId: string; tokens: StashedSession } | null = null;
  if (data.session) {
    const live = findByUserId(storage.local, data.session.user.id);
    if (live && live.localId !== localId) previous = { localId: live.localId, tokens: tokensOf(data.session) };
  }

  // The live tokens are in hand: stashing them need not hold up the target's check.
  const [madeLive] = await Promise.all([
    makeLive(client, target),
    previous ? storage.stashes.write(previous.localId, previous.tokens) : Promise.resolve(),
  ]);
  if (!madeLive) {
    await storage.stashes.delete(localId);
    if (previous) {
      if (await makeLive(client, previous.tokens)) await storage.stashes.delete(previous.localId);
      else accountsLog.error('the previous session could not be restored after a refused switch', { localId: previous.localId });
    }
    return fail('restore-failed', RESTORE_FAILED);
  }
  setActiveId(storage.local, localId);
  await storage.stashes.delete(localId);
  return ok(undefined);
}

/**
 * Removes an account from this device. An inactive one loses its entry,
 * stash and cache and nothing else changes. The active one: with no account
 * left the session ends on this device only; else the first remaining account
 * becomes live (when that fails, this device is signed out of the removed
 * account all the same).
 */
export async function removeAccount(storage: AccountStorage, client: CloudClient, localId: string): Promise<AccountResult<{ wasActive: boolean }>> {
  const wasActive = readActiveId(storage.local) === localId;
  removeAccountRecords(storage.local, localId);
  await storage.stashes.delete(localId);
  if (!wasActive) return ok({ wasActive: false });

  const next = readAccounts(storage.local)[0];
  if (!next) return signOutLocally(client, { wasActive: true });
  const switched = await switchAccount(storage, client, next.localId);
  if (switched.ok) return ok({ wasActive: true });
  const signedOut = await signOutLocally(client, { wasActive: true });
  return signedOut.ok ? { ok: false, error: switched.error } : signedOut;
}

async function signOutLocally<T>(client: CloudClient, value: T): Promise<AccountResult<T>> {
  try {
    const { error } = await client.auth.signOut({ scope: 'local' });
    if (error) {
      accountsLog.error('local sign-out failed', { error: error.message });
      return fail('sign-out-failed', SIGN_OUT_FAILED);
    }
    return ok(value);
  } catch (error) {
    accountsLog.error('local sign-out failed', { error: errorMessage(error) });
    return fail('sign-out-failed', SIGN_OUT_FAILED);
  }
}
