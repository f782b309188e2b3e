// @vitest-environment node
import '../../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../../app/cloud/client';
import { workNavStore } from '../../../app/context/work-nav-store';
import { TranslationsProvider } from '../../../app/i18n/translations-provider';
import { createHistoryStore } from '../../../app/router/history-store';
import { HistoryNavAdapter } from '../../../app/router/nav-adapter';
import { memorySessionStorage } from '../../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../../app/testing/local-cloud';
import { toastStore } from '../../../app/ui/toast';
import { useLinkPullRequest, useUnlinkPullRequest, type PrLink } from '../../../app/work/development';
import { useIssues } from '../../../app/work/issue-hooks';
import { workKeys } from '../../../app/work/keys';
import { IssueDevelopmentPanel } from '../development-panel';
import { IssueFixSummary } from './issue-fix-summary';

// The development panel and the fix summary against the in-process local cloud and its demo
// development data, through the real client and functions.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const PR_36 = '00000000-0000-4000-8003-000000000036';
const PR_37 = '00000000-0000-4000-8003-000000000037';
// Pull requests the tests delete under the page to make a write fail.
const DOOMED_LINK = '00000000-0000-4000-8003-000000000091';
const DOOMED_REVIEW = '00000000-0000-4000-8003-000000000092';

let cloud: LocalCloud;
let client: CloudClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = localCloudClient(cloud, memorySessionStorage());
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
  await cloud.db.query(
    `insert into public.pull_request (id, repository_id, number, title, state)
     select v.id::uuid, r.id, v.number, v.title, 'open' from public.repository r,
       (values ($1, 91, 'Soon gone'), ($2, 92, 'Gone before the review')) as v(id, number, title)
     where r.name = 'demo-app'`,
    [DOOMED_LINK, DOOMED_REVIEW],
  );
  await cloud.db.query(`insert into public.issue_pull_request (issue_id, pull_request_id) values ($1, $2), ($3, $4)`, [
    issueId(10),
    DOOMED_REVIEW,
    issueId(11),
    PR_37,
  ]);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});
beforeEach(() => {
  workNavStore.setState({ workspaceId: WORKSPACE, projectId: PROJECT });
  toastStore.setState({ message: null });
});
afterEach(cleanup);

function Host({ number }: { number: number }) {
  const issue = useIssues().find((entry) => entry.number === number && entry.projectId === PROJECT);
  if (!issue) return <p>waiting</p>;
  return (
    <>
      <IssueFixSummary issue={issue} />
      <IssueDevelopmentPanel issue={issue} />
    </>
  );
}

async function renderIssue(number: number) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <HistoryNavAdapter store={createHistoryStore()}>
          <Host number={number} />
        </HistoryNavAdapter>
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  return within(await screen.findByRole('region', { name: 'Development' }));
}

const prRow = async (number: number) => {
  const row = await waitFor(() => {
    const found = document.querySelector<HTMLElement>(`[data-slot="dev-pr"][data-pr="${number}"]`);
    if (!found) throw new Error(`no row for #${number}`);
    return found;
  });
  return within(row);
};
const toast = () => toastStore.getState().message;
const links = async (issue: number) =>
  (await cloud.db.query<{ number: number }>(
    `select pr.number from public.issue_pull_request l join public.pull_request pr on pr.id = l.pull_request_id where l.issue_id = $1 order by pr.number`,
    [issueId(issue)],
  )).rows.map((row) => row.number);

describe('the development panel', () => {
  it('shows the release, the closing pull request with its chips, commits and the latest deployment per environment', async () => {
    const panel = await renderIssue(1);
    const chip = await panel.findByText('Released in v0.3.0');
    expect(chip.getAttribute('href')).toBe('https://github.com/vexlor-demo/demo-app/releases/tag/v0.3.0');
    expect(panel.getByRole('heading', { name: 'vexlor-demo/demo-app' })).toBeTruthy();
    const row = await prRow(31);
    for (const text of ['closes', 'CI passed', 'Approved', 'Merged', '#31 · 1-board-columns · 3 files']) expect(row.getByText(text)).toBeTruthy();
    expect(row.getByText('Preview: pr-31.preview.vexlor.local').getAttribute('href')).toBe('https://pr-31.preview.vexlor.local/');
    await waitFor(() => expect(panel.getByRole('heading', { name: 'Commits 4' })).toBeTruthy());
    const deployments = await waitFor(() => {
      const rows = document.querySelectorAll('[data-slot="deployment"]');
      expect(rows.length).toBeGreaterThan(0);
      return [...rows].map((entry) => `${entry.getAttribute('data-environment')} ${entry.getAttribute('data-state')}`);
    });
    expect(deployments).toEqual(['production success', 'staging success']);
    expect(panel.getByRole('link', { name: 'production' }).getAttribute('href')).toBe('https://app.vexlor.local/');
    // Not done: no fix summary.
    expect(document.querySelector('[data-slot="issue-fix-summary"]')).toBeNull();
  });

  it('makes preview links live only for http and https and shows running CI and a requested review', async () => {
    await renderIssue(9);
    const row = await prRow(36);
    const chips = row.getAllByText(/^Preview: /);
    expect(chips.map((chip) => [chip.textContent, chip.tagName])).toEqual([
      ['Preview: pr-36.preview.vexlor.local', 'A'],
      ['Preview: preview pending', 'SPAN'],
      ['Preview: javascript:alert(1)', 'SPAN'],
    ]);
    expect(row.getByText('CI running')).toBeTruthy();
    expect(row.getByText('Review requested')).toBeTruthy();
  });

  it('links a pull request from the picker and unlinks it', async () => {
    const panel = await renderIssue(2);
    await panel.findByText('No PRs yet. Either of these links a PR to this issue automatically:');
    fireEvent.click(panel.getByRole('button', { name: '＋ Link a PR' }));
    expect(await screen.findByText('Link an open PR')).toBeTruthy();
    fireEvent.click(await screen.findByRole('option', { name: /demo-app#37\s*Share link dialog/ }));
    // Shown at once, before the cloud answers.
    await prRow(37);
    await waitFor(() => expect(toast()).toBe('Linked PR #37'));
    expect(await links(2)).toEqual([37]);

    fireEvent.click(panel.getByRole('button', { name: 'Unlink PR #37' }));
    await waitFor(() => expect(toast()).toBe('Unlinked PR #37'));
    expect(await links(2)).toEqual([]);
    expect(panel.queryByRole('button', { name: 'Unlink PR #37' })).toBeNull();
    expect(panel.getByText('No PRs yet. Either of these links a PR to this issue automatically:')).toBeTruthy();
  });

  it('takes a link back when the cloud refuses it', async () => {
    const panel = await renderIssue(3);
    fireEvent.click(await panel.findByRole('button', { name: '＋ Link a PR' }));
    const option = await screen.findByRole('option', { name: /demo-app#91\s*Soon gone/ });
    await cloud.db.query(`delete from public.pull_request where id = $1`, [DOOMED_LINK]);
    fireEvent.click(option);
    await waitFor(() => expect(toast()).toMatch(/^Action failed: /));
    await waitFor(() => expect(panel.queryByRole('button', { name: 'Unlink PR #91' })).toBeNull());
    expect(await links(3)).toEqual([34]);
  });

  it('reviews a pull request: files with coloured patches, a comment required except for Approve', async () => {
    await renderIssue(9);
    const row = await prRow(36);
    fireEvent.click(row.getByRole('tab', { name: 'Review' }));
    fireEvent.click(await row.findByRole('button', { name: /web\/issues\/comment\.tsx/ }));
    const lines = [...row.getByText((_, element) => element?.getAttribute('data-slot') === 'pr-patch').querySelectorAll('[data-line]')];
    expect(lines.map((line) => line.getAttribute('data-line'))).toEqual(['hunk', 'context', 'removed', 'added']);
    expect((lines[3] as HTMLElement).style.color).toBe('rgb(63, 185, 127)');

    const requestChanges = row.getByRole('button', { name: 'Request changes' });
    expect(requestChanges.hasAttribute('disabled')).toBe(true);
    expect(requestChanges.getAttribute('title')).toBe('A comment is required');
    const field = row.getByRole('textbox', { name: 'Leave a review comment… (required except for Approve)' }) as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: '  Please split this.  ' } });
    fireEvent.click(requestChanges);
    expect(field.value).toBe('');
    await waitFor(() => expect(toast()).toBe('Review submitted on #36'));
    await waitFor(() => expect(row.getByText('Changes requested')).toBeTruthy());
    const { rows } = await cloud.db.query(`select event, body from public.pull_request_review where pull_request_id = $1`, [PR_36]);
    expect(rows).toEqual([{ event: 'request_changes', body: 'Please split this.' }]);
  });

  it('puts the comment back when the review cannot be submitted', async () => {
    await renderIssue(10);
    const row = await prRow(92);
    fireEvent.click(row.getByRole('tab', { name: 'Review' }));
    await row.findByText('No changed files.');
    const field = row.getByRole('textbox') as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: 'Keep these words' } });
    await cloud.db.query(`delete from public.pull_request where id = $1`, [DOOMED_REVIEW]);
    fireEvent.click(row.getByRole('button', { name: 'Comment' }));
    expect(field.value).toBe('');
    await waitFor(() => expect(toast()).toMatch(/^Action failed: /));
    expect(field.value).toBe('Keep these words');
  });

  it('opens one tab in the whole panel and shows the changes of a pull request', async () => {
    await renderIssue(11);
    const row = await prRow(37);
    fireEvent.click(row.getByRole('tab', { name: 'Review' }));
    await row.findByRole('button', { name: /web\/share\/part-1\.tsx/ });
    fireEvent.click(row.getByRole('tab', { name: 'Changes' }));
    expect(row.queryByRole('textbox')).toBeNull();
    await row.findByText('…and 2 more files');
    const files = document.querySelectorAll('[data-slot="pr-changed-file"]');
    expect(files).toHaveLength(10);
    expect(files[0].textContent).toMatch(/^Aweb\/share\/part-1\.tsx\+11/);
    expect(files[1].textContent).toMatch(/^Mweb\/share\/part-2\.tsx/);
    expect(row.getByText('by demo')).toBeTruthy();
    expect(row.getByText('10-share-link-to-an-issue · 12 files')).toBeTruthy();
    expect(row.getByText('A dialog to copy and revoke share links.')).toBeTruthy();
    expect(row.getByRole('link', { name: 'View diff on GitHub' }).getAttribute('href')).toBe('https://github.com/vexlor-demo/demo-app/pull/37/files');
    fireEvent.click(row.getByRole('tab', { name: 'Changes' }));
    expect(document.querySelector('[data-slot="pr-changes"]')).toBeNull();
  });

  it('lists the pull requests of sub-issues not shown for the issue', async () => {
    const panel = await renderIssue(7);
    const section = await waitFor(() => {
      const found = document.querySelector('[data-slot="sub-issue-development"]');
      if (!found) throw new Error('no sub-issue development');
      return within(found as HTMLElement);
    });
    await waitFor(() => expect(section.getByText('Sub-issue development 2')).toBeTruthy());
    // Issue 6 with its pull request, issue 8 without one.
    const entries = [...document.querySelectorAll('[data-slot="sub-issue-dev"]')].map((entry) => ({
      title: entry.querySelector('.truncate')?.textContent,
      prs: [...entry.querySelectorAll('[data-slot="dev-pr"]')].map((pr) => pr.getAttribute('data-pr')),
    }));
    expect(entries.sort((a, b) => String(a.title).localeCompare(String(b.title)))).toEqual([
      { title: 'Mirror labels from the git host', prs: [] },
      { title: 'Sprint burndown chart', prs: ['33'] },
    ]);
    expect(panel.getByText('No PRs yet. Either of these links a PR to this issue automatically:')).toBeTruthy();
  });
});

describe('link writes refused by the cloud', () => {
  // A link the cloud refuses (its pull request id is not one) next to two others.
  const refused = { issueId: issueId(5), pullRequestId: 'not-a-pull-request', isPrimary: false };
  const others: PrLink[] = [
    { issueId: issueId(5), pullRequestId: PR_36, isPrimary: true },
    { issueId: issueId(6), pullRequestId: PR_37, isPrimary: false },
  ];

  type LinkWrite = () => { mutate(variables: { issueId: string; pullRequestId: string }, options: { onError(error: Error): void }): void };

  it.each<[string, LinkWrite, PrLink[], PrLink[]]>([
    ['an unlink puts the link back in its place', useUnlinkPullRequest, [others[0], refused, others[1]], [others[0], others[1]]],
    ['a link is taken away again', useLinkPullRequest, others, [...others, refused]],
  ])('%s', async (_, hook, before, during) => {
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    queryClient.setQueryData(workKeys.prLinks(), before);
    // Every state the cached links go through.
    const states: unknown[] = [];
    queryClient.getQueryCache().subscribe((event) => {
      if (event.type === 'updated' && event.action.type === 'success' && event.query.queryKey.join() === workKeys.prLinks().join()) states.push(event.query.state.data);
    });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
    const { result } = renderHook(hook, { wrapper });
    let failedWith: unknown;
    act(() => result.current.mutate({ issueId: refused.issueId, pullRequestId: refused.pullRequestId }, { onError: (error) => (failedWith = error) }));
    await waitFor(() => expect(failedWith).toBeInstanceOf(Error));
    expect(states).toEqual([during, before]);
  });
});

describe('the fix summary', () => {
  it('counts the direct and the sub-issue pull requests of a done issue and unfolds to the changes', async () => {
    await renderIssue(12);
    const summary = await waitFor(() => {
      const found = document.querySelector('[data-slot="issue-fix-summary"]');
      if (!found) throw new Error('no summary');
      return within(found as HTMLElement);
    });
    await waitFor(() => expect(summary.getByRole('heading', { name: 'This issue was resolved by 2 PRs' })).toBeTruthy());
    expect(summary.getByRole('heading', { name: 'Direct fixes' })).toBeTruthy();
    expect(summary.getByRole('button', { name: /#38\s*Search issues by number/ })).toBeTruthy();
    expect(summary.getByRole('heading', { name: /#18\s*Sprint burndown chart \(follow-up\)/ })).toBeTruthy();
    fireEvent.click(summary.getByRole('button', { name: /#39\s*Burndown follow-up/ }));
    expect(await summary.findByText('web/sprints/burndown.tsx')).toBeTruthy();
  });
});
