// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD, DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import {
  fetchLinkableRepos,
  fetchProjectMembers,
  fetchProjects,
  fetchProjectSettings,
  fetchProviderConnections,
  fetchUsers,
  fetchWorkspaceMembers,
  fetchWorkspaceRepos,
  fetchWorkspaces,
} from './fetchers';
import { memberFromUser, membersOf } from './records';
import { readAsUser, SESSION_CHANGED } from './shared-reads';

// Ids of the demo data.
const DEMO_IDS = {
  user: DEMO_USERS.a.id,
  teammate: DEMO_USERS.b.id,
  workspace: '00000000-0000-4000-8000-0000000000b0',
  project: '00000000-0000-4000-8000-0000000000c0',
  websiteProject: '00000000-0000-4000-8000-0000000000c1',
  labsProject: '00000000-0000-4000-8000-0000000000c2',
};

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;

const signedIn = (email: string) => signedInClient(cloud, email);

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedIn(DEMO_USERS.a.email);
  teammate = await signedIn(DEMO_USERS.b.email);
}, 180_000);
afterAll(async () => {
  await cloud?.close();
});

describe('work reads against the local cloud', () => {
  it('reads the workspaces a user belongs to, oldest first, with plan and guest flag', async () => {
    const workspaces = await fetchWorkspaces(demo);
    expect(workspaces.map((w) => [w.name, w.subtitle, w.external])).toEqual([
      ['vexlor-demo', 'Workspace · Pro plan', undefined],
      ['vexlor-labs', 'Workspace · Free plan', undefined],
    ]);
    expect(workspaces[0]).toMatchObject({ id: DEMO_IDS.workspace, tenantId: expect.any(String), mark: 'V', accountId: 'default' });
    // The teammate also owns `vexlor-guests` of the provider demo data.
    expect((await fetchWorkspaces(teammate)).map((w) => w.name)).toEqual(['vexlor-demo', 'vexlor-guests']);
  });

  it('reads projects with their repositories, active sprint and palette colour', async () => {
    const projects = await fetchProjects(demo);
    expect(projects.map((p) => [p.key, p.mode, p.sprintName])).toEqual([
      ['DEMO', 'scrum', 'Sprint 1'],
      ['WEB', 'kanban', null],
      ['LABS', 'kanban', null],
    ]);
    expect(projects[0].repos.map((r) => [r.name, r.isDocs]).sort()).toEqual([
      ['demo-app', false],
      ['demo-docs', true],
    ]);
    expect(projects[2].color).toBe('#f59e42');
    expect(projects[1].color).toMatch(/^#[0-9a-f]{6}$/);
    // The teammate is not a member of the second workspace: its project stays hidden.
    expect((await fetchProjects(teammate)).map((p) => p.key)).toEqual(['DEMO', 'WEB']);
  });

  it('lists members once across projects and with their role inside one project', async () => {
    const rows = await fetchProjectMembers(demo);
    expect(rows).toHaveLength(4);
    expect(membersOf(rows).map((m) => m.name).sort()).toEqual(['Demo User', 'Team Mate']);
    const inDemo = membersOf(rows, DEMO_IDS.project);
    expect(inDemo.map((m) => [m.name, m.role, m.projectId])).toEqual([
      ['Demo User', 'Owner', DEMO_IDS.project],
      ['Team Mate', 'Developer', DEMO_IDS.project],
    ]);
    const directory = (await fetchUsers(demo)).map(memberFromUser);
    expect(directory.find((m) => m.userId === DEMO_IDS.user)).toMatchObject({ id: DEMO_IDS.user, accountName: 'demo', githubLinked: false });
  });

  it('reads repositories, linkable ones, provider connections and project settings', async () => {
    expect((await fetchWorkspaceRepos(demo, DEMO_IDS.workspace)).map((r) => [r.name, r.projectId])).toEqual([
      ['demo-app', DEMO_IDS.project],
      ['demo-docs', DEMO_IDS.project],
    ]);
    expect(await fetchLinkableRepos(demo, DEMO_IDS.workspace)).toEqual([]);
    expect(await fetchProviderConnections(demo)).toEqual([]);
    expect(await fetchProjectSettings(demo, DEMO_IDS.project)).toEqual({ sprint: { lengthWeeks: 2 } });
    expect(await fetchProjectSettings(demo, DEMO_IDS.websiteProject)).toBeNull();
    // Settings of a project the teammate cannot see read as none.
    expect(await fetchProjectSettings(teammate, DEMO_IDS.labsProject)).toBeNull();
  });

  it('lists workspace members through the workspace function, for members only', async () => {
    const members = await fetchWorkspaceMembers(demo, DEMO_IDS.workspace);
    expect(members.map((m) => [m.accountName, m.role])).toEqual([
      ['demo', 'owner'],
      ['teammate', 'member'],
    ]);
    await expect(fetchWorkspaceMembers(teammate, '00000000-0000-4000-8000-0000000000b1')).rejects.toThrow(
      /\(not a member of this workspace\)$/,
    );
  });

  it('fails a refused read with the layer message', async () => {
    await expect(fetchWorkspaceRepos(demo, 'not-a-uuid')).rejects.toThrow(/^Failed to fetch workspace repositories: /);
  });
});

describe('reads for share links', () => {
  it('fail with "Session changed" unless the client still has the user the read began with', async () => {
    const client = await signedIn(DEMO_USERS.a.email);
    const mine = await readAsUser(client, DEMO_IDS.user, () => fetchWorkspaces(client));
    expect(mine).toHaveLength(2);
    await expect(readAsUser(client, DEMO_IDS.teammate, () => fetchWorkspaces(client))).rejects.toThrow(SESSION_CHANGED);
    // The account changes while the read is under way.
    const switching = readAsUser(client, DEMO_IDS.user, async () => {
      const rows = await fetchWorkspaces(client);
      await client.auth.signInWithPassword({ email: DEMO_USERS.b.email, password: DEMO_PASSWORD });
      return rows;
    });
    await expect(switching).rejects.toThrow(SESSION_CHANGED);
  });
});
