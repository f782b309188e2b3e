// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { createHistoryStore } from '../../app/router/history-store';
import { HistoryNavAdapter } from '../../app/router/nav-adapter';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { EntityLinksSection } from '../../app/work/entity-links-section';
import { useIssues } from '../../app/work/issue-hooks';
import { SecurityPage } from '../security/security-page';
import { ReleasesPage } from './releases-page';

// The releases and security pages and the Linked section against the in-process local cloud: a
// project without rows shows the empty texts, a failed read shows the failure (never "none"), and
// links that cannot be shown leave no section.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const WEBSITE = '00000000-0000-4000-8000-0000000000c1';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

let cloud: LocalCloud;

beforeAll(async () => {
  cloud = await startLocalCloud();
  const client = localCloudClient(cloud, memorySessionStorage());
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});
beforeEach(() => workNavStore.setState({ workspaceId: WORKSPACE, projectId: PROJECT }));
afterEach(cleanup);

function show(node: ReactNode) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <HistoryNavAdapter store={createHistoryStore()}>{node}</HistoryNavAdapter>
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

describe('releases and security pages', () => {
  it('show their empty texts for a project whose repositories have no rows', async () => {
    workNavStore.setState({ workspaceId: WORKSPACE, projectId: WEBSITE });
    show(
      <>
        <ReleasesPage />
        <SecurityPage />
      </>,
    );
    await screen.findByText('No releases yet. Publish a GitHub release in a linked repository to see it here.', {});
    await screen.findByText('No security alerts. Alerts from Dependabot, code scanning and secret scanning will appear here.');
  });

  it('show a failed read as a failure, not as an empty list', async () => {
    await cloud.db.query('revoke select on public.release, public.security_alert from authenticated');
    try {
      show(
        <>
          <ReleasesPage />
          <SecurityPage />
        </>,
      );
      const alerts = await waitFor(
        () => {
          const found = screen.getAllByRole('alert').map((element) => element.textContent);
          expect(found).toHaveLength(2);
          return found;
        },
      );
      expect(alerts[0]).toMatch(/^Failed to fetch releases: /);
      expect(alerts[1]).toMatch(/^Failed to fetch security alerts: /);
      expect(screen.queryByText(/No releases yet/)).toBeNull();
      expect(screen.queryByText(/No security alerts/)).toBeNull();
    } finally {
      await cloud.db.query('grant select on public.release, public.security_alert to authenticated');
    }
  });
});

describe('releases page rows', () => {
  it('shows a release turned back into a draft as not published, ahead of the published ones and never deployed', async () => {
    const id = '00000000-0000-4000-8004-0000000000d1';
    await cloud.db.query(
      `insert into public.release (id, repository_id, tag_name, name, state, url, published_at)
       select $1, r.id, 'v0.0.9', 'v0.0.9', 'draft', null, now() - interval '30 days'
       from public.repository r where r.name = 'demo-app' and r.project_id = $2`,
      [id, PROJECT],
    );
    try {
      show(<ReleasesPage />);
      const row = await waitFor(
        () => {
          const found = document.querySelector(`[data-release="${id}"]`);
          expect(found).not.toBeNull();
          return found as HTMLElement;
        },
      );
      expect(row.querySelector('[data-slot="release-date"]')!.textContent).toBe('Not published yet');
      // Not published: no stage beside the draft's state.
      expect(row.querySelector('[data-slot="release-stage"]')).toBeNull();
      const rows = [...document.querySelectorAll('[data-slot="release-row"]')];
      const firstPublished = rows.findIndex((entry) => entry.querySelector('[data-slot="release-date"]')!.textContent !== 'Not published yet');
      expect(firstPublished).toBeGreaterThan(0);
      expect(rows.indexOf(row)).toBeLessThan(firstPublished);
    } finally {
      await cloud.db.query('delete from public.release where id = $1', [id]);
    }
  });
});

function IssueLinks({ number }: { number: number }) {
  const issue = useIssues().find((entry) => entry.number === number && entry.projectId === PROJECT);
  return issue ? (
    <div data-testid="host">
      <EntityLinksSection issue={issue} />
    </div>
  ) : null;
}

describe('EntityLinksSection', () => {
  it('shows nothing when no link of the issue can be shown', async () => {
    await cloud.db.query(
      `insert into public.entity_link (project_id, source_kind, source_ref, target_kind, target_ref, origin) values
         ($1, 'issue', $2, 'epic', 'e1', 'test'),
         ($1, 'issue', $2, 'branch', 'no-repository-part', 'test'),
         ($1, 'issue', $2, 'issue', '00000000-0000-4000-8001-0000000fffff', 'test'),
         ($1, 'issue', $3, 'branch', 'r:feature/x', 'test')`,
      [PROJECT, issueId(20), issueId(21)],
    );
    show(
      <>
        <IssueLinks number={20} />
        <IssueLinks number={21} />
      </>,
    );
    const hosts = await screen.findAllByTestId('host', {});
    await screen.findByRole('region', { name: 'Linked' });
    expect(hosts).toHaveLength(2);
    expect(hosts[0].textContent).toBe('');
    expect(hosts[1].textContent).toContain('feature/x');
    // Without a known repository the branch has no outside address: a plain label, no link.
    expect(hosts[1].querySelector('a')).toBeNull();
  });
});
