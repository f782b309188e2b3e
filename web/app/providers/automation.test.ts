// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { fetchProjectSettings } from '../work/fetchers';
import { workKeys } from '../work/keys';
import { DEV_AUTOMATION_DEFAULTS, readDevAutomation, writeDevAutomation } from './automation';

describe('reading the development automation', () => {
  it.each([
    ['no settings', null, {}],
    ['settings without automation', { sprint: { lengthWeeks: 2 } }, {}],
    ['automation that is not an object', { devAutomation: 'on' }, {}],
    ['automation as a list', { devAutomation: [1] }, {}],
    ['enabled off', { devAutomation: { enabled: false } }, { enabled: false }],
    ['enabled not a boolean', { devAutomation: { enabled: 'false' } }, {}],
    ['null means none', { devAutomation: { onPrMerged: null, onBranchCreated: null } }, { onPrMerged: null, onBranchCreated: null }],
    ['an empty text takes the default', { devAutomation: { onPrMerged: '' } }, {}],
    ['a status key', { devAutomation: { onPrDrafted: 'in-review', onPrMerged: 'shipped' } }, { onPrDrafted: 'in-review', onPrMerged: 'shipped' }],
    ['other values take the default', { devAutomation: { onPrOpened: 3, onCommitPushed: {}, onCommitToDefault: false } }, {}],
    ['unknown keys are dropped', { devAutomation: { onSomethingElse: 'done' } }, {}],
  ])('%s', (_, settings, changes) => {
    expect(readDevAutomation(settings)).toEqual({ ...DEV_AUTOMATION_DEFAULTS, ...changes });
  });
});

describe('writing the development automation', () => {
  let cloud: LocalCloud;
  let demo: SupabaseClient;
  let teammate: SupabaseClient;
  const project = '00000000-0000-4000-8000-0000000000c0';

  const signedIn = (email: string) => signedInClient(cloud, email);

  beforeAll(async () => {
    cloud = await startLocalCloud();
    demo = await signedIn(DEMO_USERS.a.email);
    teammate = await signedIn(DEMO_USERS.b.email);
  }, 180_000);
  afterAll(() => cloud?.close());

  it('sends the whole form, keeps the other settings and re-reads them', async () => {
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const key = workKeys.projectSettings(project);
    // The settings as a screen holds them: an observed query, which the write refreshes.
    const observer = new QueryObserver(queryClient, { queryKey: key, queryFn: () => fetchProjectSettings(demo, project) });
    const unsubscribe = observer.subscribe(() => undefined);
    await queryClient.fetchQuery({ queryKey: key, queryFn: () => fetchProjectSettings(demo, project) });
    expect(queryClient.getQueryData(key)).toEqual({ sprint: { lengthWeeks: 2 } });

    const automation = { ...DEV_AUTOMATION_DEFAULTS, enabled: false, onPrMerged: null, onPrDrafted: 'in-review' };
    await writeDevAutomation(demo, queryClient, project, automation);
    const stored = queryClient.getQueryData<Record<string, unknown>>(key);
    expect(stored).toEqual({ sprint: { lengthWeeks: 2 }, devAutomation: automation });
    expect(readDevAutomation(stored)).toEqual(automation);
    unsubscribe();

    // A developer of the project may not change it.
    await expect(writeDevAutomation(teammate, queryClient, project, DEV_AUTOMATION_DEFAULTS)).rejects.toThrow(/only owners and admins/);
    expect(readDevAutomation(await fetchProjectSettings(demo, project))).toEqual(automation);
  });
});
