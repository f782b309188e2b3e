import type { PGlite, Transaction } from '@electric-sql/pglite';
import type { Claims } from './jwt.js';

// The database as the request handlers see it (opened by database.ts) and the caller they act for.

export type Db = PGlite;
export type Tx = Transaction;

/** The caller of a request: the verified token's claims, or the anonymous role. */
export interface Caller {
  role: 'anon' | 'authenticated' | 'service_role';
  claims: Claims;
  userId: string | null;
}

export const ANON: Caller = { role: 'anon', claims: { role: 'anon' }, userId: null };
export const SERVICE: Caller = { role: 'service_role', claims: { role: 'service_role' }, userId: null };

export function callerFromClaims(claims: Claims): Caller {
  const role = claims.role === 'authenticated' || claims.role === 'service_role' ? claims.role : 'anon';
  const userId = role === 'authenticated' && typeof claims.sub === 'string' ? claims.sub : null;
  return { role, claims, userId };
}

/**
 * Runs `fn` in one transaction as the caller: the database role switches to the caller's and
 * the claims become visible to `auth.uid()`, so row-level security decides what the work sees.
 */
export async function asCaller<T>(db: Db, caller: Caller, fn: (tx: Tx) => Promise<T>): Promise<T> {
  try {
    return await db.transaction(async (tx) => {
      await tx.query(`select set_config('request.jwt.claims', $1, true), set_config('role', $2, true)`, [
        JSON.stringify(caller.claims),
        caller.role === 'service_role' ? 'postgres' : caller.role,
      ]);
      return fn(tx);
    });
  } catch (err) {
    await recoverSession(db);
    throw err;
  }
}

/**
 * One statement in the caller's name, as a transaction of its own: the statement sets the claims
 * and the role before it evaluates `call` (an expression over $1…$n of `params`), which saves the
 * round trips of an explicit transaction. The statement's own rights are checked before the role
 * changes, so `call` is for functions that check the caller themselves (security definer ones
 * reading `auth.uid()`), never for reads that row-level security must filter.
 */
export async function callAsCaller<T>(db: Db, caller: Caller, call: string, params: unknown[]): Promise<T> {
  const n = params.length;
  const sql = `with claims as materialized (
      select set_config('request.jwt.claims', $${n + 1}, true) as claims, set_config('role', $${n + 2}, true) as role)
    select ${call} as result from claims`;
  try {
    const res = await db.query<{ result: T }>(sql, [...params, JSON.stringify(caller.claims), caller.role === 'service_role' ? 'postgres' : caller.role]);
    return res.rows[0].result;
  } catch (err) {
    await recoverSession(db);
    throw err;
  }
}

/**
 * Leaves the shared session usable after a failed statement. A failure deep in the engine (a stack
 * overflow while a statement is being set up) can make the transaction's own rollback fail, which
 * would leave every later statement of every caller in an aborted transaction block.
 */
async function recoverSession(db: Db): Promise<void> {
  try {
    await db.query('select 1');
  } catch {
    await db.exec('rollback').catch(() => undefined);
  }
}
