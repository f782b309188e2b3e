// The local cloud in process, with its demo data, for tests of cloud reads.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { openDatabase } from '../../../local-cloud/src/db.js';
import { LocalCloud } from '../../../local-cloud/src/handler.js';

export const DEMO_PASSWORD = 'vexlor-demo';
export const DEMO_IDS = {
  user: '00000000-0000-4000-8000-000000000001',
  teammate: '00000000-0000-4000-8000-000000000002',
  workspace: '00000000-0000-4000-8000-0000000000b0',
  labsWorkspace: '00000000-0000-4000-8000-0000000000b1',
  project: '00000000-0000-4000-8000-0000000000c0',
  websiteProject: '00000000-0000-4000-8000-0000000000c1',
  labsProject: '00000000-0000-4000-8000-0000000000c2',
};

export interface InProcessCloud {
  signedIn(email: string): Promise<SupabaseClient>;
  close(): Promise<void>;
}

export async function startInProcessCloud(): Promise<InProcessCloud> {
  const db = await openDatabase({ seed: true });
  const cloud = await LocalCloud.create({ db });
  const clients: SupabaseClient[] = [];
  return {
    async signedIn(email) {
      const storage = new Map<string, string>();
      const client = createClient('http://127.0.0.1:54321', cloud.settings.publishableKey, {
        global: { fetch: cloud.fetch },
        auth: {
          persistSession: false,
          autoRefreshToken: false,
          storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
        },
        realtime: { transport: cloud.WebSocket as never },
      });
      clients.push(client);
      const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
      if (error) throw error;
      return client;
    },
    async close() {
      for (const client of clients) await client.removeAllChannels();
      await cloud.close();
      await db.close();
    },
  };
}
