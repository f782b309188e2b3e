// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { toastStore } from '../../app/ui/toast';
import en from '../../i18n/web/en.json';
import { AgentRepoSetupCard } from './agent-repo-setup-card';
import { AgentSetupSection } from './agent-setup-section';

// The "Agent integrations" section against the in-process cloud: one card per code repository, the
// items and their steps, setting up (opened, then reused), connectors, a refused call's toast, and
// the project without a code repository.

vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

const T = en.AgentSetup;
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const DOCS_ONLY = '00000000-0000-4000-8000-00000000c0d0';

let cloud: LocalCloud;
let client: CloudClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  await cloud.db.exec(`
    insert into public.project (id, workspace_id, name, key, mode) values ('${DOCS_ONLY}', '${WORKSPACE}', 'Docs only', 'DOCO', 'kanban');
    insert into public.project_membership (project_id, user_id, role) values ('${DOCS_ONLY}', '${DEMO_USERS.a.id}', 'owner');
    insert into public.repository (workspace_id, project_id, name, owner, is_docs) values ('${WORKSPACE}', '${DOCS_ONLY}', 'handbook-docs', 'vexlor-demo', true);`);
  client = await signedInClient(cloud, DEMO_USERS.a.email);
  setSupabaseClientForTests(client);
  authStore.getState().setAuth((await client.auth.getSession()).data.session);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await client?.removeAllChannels();
  await cloud?.close();
});
beforeEach(() => {
  workNavStore.setState({ workspaceId: WORKSPACE, projectId: PROJECT });
  toastStore.setState({ message: null });
});
afterEach(cleanup);

function mount(node: ReactNode) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <IntlProvider locale="en" messages={en} timeZone="UTC">
        {node}
      </IntlProvider>
    </QueryClientProvider>,
  );
}

const card = (name: string) => document.querySelector(`[data-slot="agent-repo-setup-card"][data-repository="${name}"]`) as HTMLElement;
const item = (within: HTMLElement, agent: string) => within.querySelector(`[data-slot="accordion-item"][data-agent="${agent}"]`) as HTMLElement;

function open(root: HTMLElement, agent: string): HTMLElement {
  const entry = item(root, agent);
  fireEvent.click(entry.querySelector('[data-slot="accordion-trigger"]')!);
  return entry;
}

const steps = (entry: HTMLElement) => [...entry.querySelectorAll('[data-slot="agent-setup-steps"] > li')] as HTMLElement[];

describe('AgentSetupSection', () => {
  it('shows one card per code repository with every agent closed, the intro as written and the footnote', async () => {
    mount(<AgentSetupSection />);
    await waitFor(() => expect(card('demo-app')).toBeTruthy());
    expect(document.querySelectorAll('[data-slot="agent-repo-setup-card"]')).toHaveLength(1);
    expect(card('demo-docs')).toBeNull();
    expect(screen.getByText(T.title)).toBeTruthy();
    expect(screen.getByText(/^Assign `agent:<agent>` to an issue/)).toBeTruthy();
    expect(screen.getByText(T.footnote)).toBeTruthy();
    expect(within(card('demo-app')).getByText('vexlor-demo/demo-app')).toBeTruthy();

    const items = [...card('demo-app').querySelectorAll('[data-slot="accordion-item"]')] as HTMLElement[];
    expect(items.map((entry) => entry.dataset.agent)).toEqual(['copilot', 'claude', 'codex', 'devin', 'cursor']);
    expect(items.every((entry) => entry.dataset.state === 'closed')).toBe(true);
    expect(within(item(card('demo-app'), 'claude')).getByText(T.kindWorkflow)).toBeTruthy();
    expect(within(item(card('demo-app'), 'devin')).getByText(T.kindConnect)).toBeTruthy();
    expect(within(item(card('demo-app'), 'devin')).getByText('@devin')).toBeTruthy();
  });

  it('lists claude three steps ending with the secret under the organisation, and two for the others; several items stay open', async () => {
    mount(<AgentSetupSection />);
    await waitFor(() => expect(card('demo-app')).toBeTruthy());
    const claude = open(card('demo-app'), 'claude');
    const codex = open(card('demo-app'), 'codex');
    expect(claude.dataset.state).toBe('open');
    expect(codex.dataset.state).toBe('open');

    const claudeSteps = steps(claude);
    expect(claudeSteps).toHaveLength(3);
    expect(claudeSteps[2].textContent).toContain('Add the ANTHROPIC_API_KEY repository secret');
    const secretLink = claudeSteps[2].querySelector('a')!;
    expect(secretLink.getAttribute('href')).toBe('https://github.com/vexlor-demo/demo-app/settings/secrets/actions/new');
    expect(secretLink.textContent).toBe('https://github.com/vexlor-demo/demo-app/settings/secrets/actions/new');
    expect(secretLink.getAttribute('target')).toBe('_blank');
    expect(within(claude).getByText('Adds file: .github/workflows/claude.yml')).toBeTruthy();
    expect(within(claude).getByRole('button', { name: T.setUp })).toBeTruthy();

    for (const agent of ['copilot', 'codex', 'devin', 'cursor']) {
      const entry = agent === 'codex' ? codex : open(card('demo-app'), agent);
      expect(steps(entry), agent).toHaveLength(2);
      expect(within(entry).queryByText(/^Adds file:/)).toBeNull();
      expect(within(entry).getByRole('button', { name: T.howToConnect })).toBeTruthy();
    }
    // Steps without a link carry none.
    expect(steps(item(card('demo-app'), 'cursor'))[1].querySelector('a')).toBeNull();
  });

  it('sets claude up: the button spins while the call runs, then the pull request is opened and afterwards reused', async () => {
    mount(<AgentSetupSection />);
    await waitFor(() => expect(card('demo-app')).toBeTruthy());
    const claude = open(card('demo-app'), 'claude');
    const button = within(claude).getByRole('button', { name: T.setUp }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(button.querySelector('.animate-spin')).not.toBeNull();

    const opened = await within(claude).findByText(T.prOpened);
    const box = opened.closest('[data-slot="agent-setup-result"]') as HTMLElement;
    const link = within(box).getByRole('link');
    expect(link.textContent).toMatch(/^PR #\d+$/);
    expect(link.getAttribute('href')).toMatch(/\/agent-setup\/v1\/pull\?/);
    expect(button.disabled).toBe(false);

    fireEvent.click(button);
    await within(claude).findByText(T.prReused);
    expect(within(claude).queryByText(T.prOpened)).toBeNull();
    expect(within(claude).getAllByRole('link', { name: link.textContent! })).toHaveLength(1);
  });

  it('answers a connector with the link to where it connects', async () => {
    mount(<AgentSetupSection />);
    await waitFor(() => expect(card('demo-app')).toBeTruthy());
    const cursor = open(card('demo-app'), 'cursor');
    fireEvent.click(within(cursor).getByRole('button', { name: T.howToConnect }));
    await within(cursor).findByText(T.connectEnabled);
    const link = within(cursor).getByRole('link', { name: T.openConnection });
    expect(link.getAttribute('href')).toMatch(/\/agent-setup\/v1\/connect\?agent=cursor/);
    expect(link.getAttribute('target')).toBe('_blank');
    // The other items hold no answer.
    expect(item(card('demo-app'), 'claude').querySelector('[data-slot="agent-setup-result"]')).toBeNull();
  });

  it('shows a refused call as a toast, stores nothing and lets the button be pressed again', async () => {
    const repo = (await cloud.db.query<{ id: string }>(
      `insert into public.repository (workspace_id, project_id, name, owner, is_docs) values ($1, $2, 'gone-soon', 'vexlor-demo', false) returning id`,
      [WORKSPACE, PROJECT])).rows[0].id;
    mount(<AgentSetupSection />);
    await waitFor(() => expect(card('gone-soon')).toBeTruthy());
    await cloud.db.query(`delete from public.repository where id = $1`, [repo]);
    const claude = open(card('gone-soon'), 'claude');
    const button = within(claude).getByRole('button', { name: T.setUp }) as HTMLButtonElement;
    fireEvent.click(button);
    await waitFor(() => expect(toastStore.getState().message).not.toBeNull());
    expect(toastStore.getState()).toMatchObject({ message: 'Action failed: Edge Function returned a non-2xx status code (you do not have access to this repository)', variant: 'error' });
    expect(claude.querySelector('[data-slot="agent-setup-result"]')).toBeNull();
    await waitFor(() => expect(button.disabled).toBe(false));
  });

  it('shows the card without code repositories for a project with only its docs repository', async () => {
    workNavStore.setState({ workspaceId: WORKSPACE, projectId: DOCS_ONLY });
    mount(<AgentSetupSection />);
    await screen.findByText(T.noCodeRepo);
    expect(document.querySelector('[data-slot="agent-repo-setup-card"]')).toBeNull();
  });
});

describe('AgentRepoSetupCard answers', () => {
  const repository = { id: 'r1', name: 'web' };
  const show = (result: Parameters<typeof AgentRepoSetupCard>[0]['results'][string]) => {
    mount(
      <AgentRepoSetupCard repository={repository} workspaceName="" owner="" results={{ 'r1:claude': result }} inFlightKey={null} onSetup={() => {}} />,
    );
    return open(document.body, 'claude');
  };

  it('shows an existing workflow file', () => {
    const claude = show({ kind: 'already_configured', path: '.github/workflows/claude.yml' });
    expect(within(claude).getByText('.github/workflows/claude.yml already exists on the default branch')).toBeTruthy();
  });

  it('shows a reused pull request with its number', () => {
    const claude = show({ kind: 'workflow_file', created: false, prUrl: 'https://example.test/pull/9', prNumber: 9 });
    expect(within(claude).getByText(T.prReused)).toBeTruthy();
    expect(within(claude).getByRole('link', { name: 'PR #9' }).getAttribute('href')).toBe('https://example.test/pull/9');
  });

  it('shows "/" and the name without a workspace, and passes the agent to the button', () => {
    const onSetup = vi.fn();
    mount(<AgentRepoSetupCard repository={repository} workspaceName="" owner="" results={{}} inFlightKey="r1:codex" onSetup={onSetup} />);
    expect(screen.getByText('/web')).toBeTruthy();
    const codex = open(document.body, 'codex');
    expect((within(codex).getByRole('button', { name: T.howToConnect }) as HTMLButtonElement).disabled).toBe(true);
    const devin = open(document.body, 'devin');
    fireEvent.click(within(devin).getByRole('button', { name: T.howToConnect }));
    expect(onSetup).toHaveBeenCalledWith('r1', 'devin');
  });
});
