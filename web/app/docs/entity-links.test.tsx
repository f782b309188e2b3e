import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests } from '../cloud/client';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { useEntityLinks } from './entity-links';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
let cloud: LocalCloud;

beforeAll(async () => {
  cloud = await startLocalCloud();
  const client = localCloudClient(cloud);
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.b.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  // Only this test's two links: the demo data holds links of its own.
  await cloud.db.query(`delete from public.entity_link where project_id = $1`, [PROJECT]);
  await cloud.db.query(
    `insert into public.entity_link (project_id, source_kind, source_ref, target_kind, target_ref, origin, created_at)
     values ($1, 'document', 'r:docs/a.md', 'issue', 'i-1', 'mention', now() - interval '1 minute'),
            ($1, 'issue', 'i-2', 'document', 'r:docs/a.md', null, now())`,
    [PROJECT],
  );
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud.close();
});

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{children}</QueryClientProvider>
);

describe('useEntityLinks', () => {
  it("reads a project's links as a teammate, and nothing without a project", async () => {
    const { result } = renderHook(() => ({ links: useEntityLinks(PROJECT), none: useEntityLinks(undefined) }), { wrapper });
    await waitFor(() => expect(result.current.links).toHaveLength(2));
    expect(result.current.links).toEqual([
      { source_kind: 'document', source_ref: 'r:docs/a.md', target_kind: 'issue', target_ref: 'i-1', origin: 'mention' },
      { source_kind: 'issue', source_ref: 'i-2', target_kind: 'document', target_ref: 'r:docs/a.md', origin: null },
    ]);
    expect(result.current.none).toEqual([]);
  });
});
