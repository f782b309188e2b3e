// Reads for share links: always fresh, and never shown under another account
// than the one they started with.
import type { SupabaseClient } from '@supabase/supabase-js';

export const SESSION_CHANGED = 'Session changed';

async function currentUserId(client: SupabaseClient): Promise<string | null> {
  const { data } = await client.auth.getSession();
  return data.session?.user.id ?? null;
}

/** Runs `read` only while `userId` is the client's user, before and after; otherwise fails with "Session changed". */
export async function readAsUser<T>(client: SupabaseClient, userId: string, read: () => Promise<T>): Promise<T> {
  if ((await currentUserId(client)) !== userId) throw new Error(SESSION_CHANGED);
  const result = await read();
  if ((await currentUserId(client)) !== userId) throw new Error(SESSION_CHANGED);
  return result;
}
