// The in-process local cloud for Vitest: the unchanged client library talks
// to it through the cloud's own fetch and WebSocket, without a network.
import type { EdgeFunction } from '../../../local-cloud/src/functions';
import { LocalCloud } from '../../../local-cloud/src/handler';
import { createCloudClient, type CloudClient } from '../cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../cloud/config';
import type { SessionStorage } from '../cloud/session-storage';
import { memorySessionStorage } from './loopback';

export { FunctionError, RawAnswer, type EdgeFunction } from '../../../local-cloud/src/functions';
export type { LocalCloud };

export const DEMO_PASSWORD = 'vexlor-demo';
export const DEMO_USERS = {
  a: { id: '00000000-0000-4000-8000-000000000001', email: 'demo@vexlor.local' },
  b: { id: '00000000-0000-4000-8000-000000000002', email: 'teammate@vexlor.local' },
} as const;

/** A seeded local cloud with extra edge functions; close it after the tests. */
export function startLocalCloud(functions: Record<string, EdgeFunction> = {}): Promise<LocalCloud> {
  return LocalCloud.create({ seed: true, functions });
}

/** A client of the window's kind wired to the in-process cloud. */
export function localCloudClient(cloud: LocalCloud, storage: SessionStorage = memorySessionStorage()): CloudClient {
  return createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage, fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
}

/** A client of the in-process cloud signed in as a demo user (by e-mail); a refused sign-in throws. */
export async function signedInClient(cloud: LocalCloud, email: string, storage?: SessionStorage): Promise<CloudClient> {
  const client = localCloudClient(cloud, storage);
  const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return client;
}
