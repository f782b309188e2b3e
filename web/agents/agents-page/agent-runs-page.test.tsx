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
import { createHistoryStore } from '../../app/router/history-store';
import { HistoryNavAdapter } from '../../app/router/nav-adapter';
import { toastStore } from '../../app/ui/toast';
import en from '../../i18n/web/en.json';
import { AgentRunsPage } from './agent-runs-page';
import { deviceTimeZone } from './presentation';

// The Agents page against the in-process cloud and its demo schedules: the two groups and their
// rows, status changes and "Run now" with their toasts, the editor creating and editing schedules,
// and the run pane with its timeline.

vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

const T = en.AgentSchedule;
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const DIGEST = '00000000-0000-4000-8009-000000000001';
const REPORT = '00000000-0000-4000-8009-000000000004';
const DIGEST_RUN = '00000000-0000-4000-8009-100000000001';

let cloud: LocalCloud;
let client: CloudClient;
let history = createHistoryStore();

beforeAll(async () => {
  cloud = await startLocalCloud();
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
  history = createHistoryStore();
});
afterEach(cleanup);

function mount(page: ReactNode) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <IntlProvider locale="en" messages={en} timeZone="UTC">
        <HistoryNavAdapter store={history}>{page}</HistoryNavAdapter>
      </IntlProvider>
    </QueryClientProvider>,
  );
}

const rowOf = (name: string) => screen.getByText(name, { selector: 'div' }).closest('[data-slot="schedule-row"]') as HTMLElement;
const sectionOf = (row: HTMLElement) => row.closest('[data-slot="schedule-section"]')!.firstElementChild!.textContent;
const scheduleRow = async (id: string) => (await cloud.db.query<Record<string, any>>(`select * from public.agent_schedule where id = $1`, [id])).rows[0];

async function openMenu(name: string) {
  fireEvent.pointerDown(within(rowOf(name)).getByRole('button', { name }), { button: 0, pointerType: 'mouse' });
  return screen.findByRole('menu');
}

describe('AgentRunsPage: schedules', () => {
  it('lists the demo schedules in two groups with their recurrence, executor, last run and the owner-only controls', async () => {
    mount(<AgentRunsPage deviceSlot={<div data-testid="device-slot">device</div>} />);
    await screen.findByText('Morning digest', { selector: 'div' });
    // The device slot stands first on the Schedules tab.
    const page = document.querySelector('[data-slot="agent-runs-page"]')!;
    expect(page.querySelector('[data-testid="device-slot"]')!.compareDocumentPosition(rowOf('Morning digest')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    expect(sectionOf(rowOf('Weekly report'))).toBe(`${T.needsAttention} · 1`);
    for (const name of ['Morning digest', 'Dependency check', 'Issue triage']) expect(sectionOf(rowOf(name))).toBe(`${T.schedulesSection} · 3`);

    const report = rowOf('Weekly report');
    expect(within(report).getByText(T.pausedPlanLimit)).toBeTruthy();
    expect(within(report).getByRole('button', { name: T.resume })).toBeTruthy();
    // No next run: "Paused" in the Next column; no billing link for the plan limit.
    expect(within(report).getByText(T.paused)).toBeTruthy();
    expect(within(report).queryByRole('link', { name: T.plansAndBilling })).toBeNull();

    const recurrence = (name: string) => rowOf(name).querySelector('[data-slot="schedule-recurrence"]')!.textContent;
    const chip = (name: string) => rowOf(name).querySelector('[data-slot="executor-chip"]')!.textContent;
    expect([recurrence('Morning digest'), chip('Morning digest')]).toEqual(['Weekdays at 09:00 · Asia/Tokyo', 'Vexlor · sonnet']);
    expect([recurrence('Dependency check'), chip('Dependency check')]).toEqual(['Every Fri at 18:00 · Asia/Tokyo', 'Local']);
    expect(recurrence('Issue triage')).toBe('Every Mon at 08:30 · Europe/London');

    // The newest run: done, 95 seconds, 10 credits; a schedule never run says so.
    const last = rowOf('Morning digest').querySelector('[data-slot="last-run"]')!.textContent!;
    expect(last).toMatch(/· 1m 35s· 10 cr$/);
    expect(within(rowOf('Dependency check')).getByText(T.notRunYet)).toBeTruthy();

    // The teammate's local schedule: its switch disabled, its menu only the note.
    expect((within(rowOf('Issue triage')).getByRole('switch', { name: 'Enable Issue triage' }) as HTMLButtonElement).disabled).toBe(true);
    const menu = await openMenu('Issue triage');
    expect(within(menu).queryAllByRole('menuitem')).toEqual([]);
    expect(within(menu).getByText(T.ownerOnly)).toBeTruthy();
    fireEvent.keyDown(menu, { key: 'Escape' });
    // The teammate's managed schedule may be changed.
    expect((within(report).getByRole('switch', { name: 'Enable Weekly report' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('pauses at once and in the cloud; resumes a schedule out of credits from its band; runs now with a toast either way', async () => {
    await cloud.db.query(`update public.agent_schedule set status = 'paused', paused_reason = '{"type": "credits_exhausted"}', next_run_at = null where id = $1`, [REPORT]);
    mount(<AgentRunsPage />);
    await screen.findByText('Morning digest', { selector: 'div' });

    const toggle = within(rowOf('Morning digest')).getByRole('switch', { name: 'Enable Morning digest' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('false'));
    await waitFor(async () => expect(await scheduleRow(DIGEST)).toMatchObject({ status: 'paused', paused_reason: { type: 'manual' } }));
    // Paused by hand: listed among the schedules, without a band.
    await waitFor(() => expect(within(rowOf('Morning digest')).getByText(T.paused)).toBeTruthy());
    expect(rowOf('Morning digest').querySelector('[data-slot="attention-band"]')).toBeNull();
    expect(sectionOf(rowOf('Morning digest'))).toBe(`${T.schedulesSection} · 3`);

    const report = rowOf('Weekly report');
    expect(within(report).getByText(T.pausedCredits)).toBeTruthy();
    const billing = within(report).getByRole('link', { name: T.plansAndBilling });
    expect(billing.getAttribute('href')).toBe('/billing');
    // Inside the app: the document is not reloaded (which would drop live runs), the route changes.
    expect(fireEvent.click(billing)).toBe(false);
    expect(history.getState().pathname).toBe('/billing');
    fireEvent.click(within(report).getByRole('button', { name: T.resume }));
    await waitFor(() => expect(rowOf('Weekly report').querySelector('[data-slot="attention-band"]')).toBeNull());
    await waitFor(async () => expect(await scheduleRow(REPORT)).toMatchObject({ status: 'active', paused_reason: null }));
    expect((await scheduleRow(REPORT)).next_run_at).not.toBeNull();

    // "Run now" on a schedule of the user's own: a run in the cloud and the toast.
    fireEvent.click(within(await openMenu('Dependency check')).getByRole('menuitem', { name: T.runNow }));
    await waitFor(() => expect(toastStore.getState()).toMatchObject({ message: T.runStarted, variant: 'success' }));
    const queued = await cloud.db.query(`select status from public.agent_session where schedule_id = '00000000-0000-4000-8009-000000000002'`);
    expect(queued.rows).toEqual([{ status: 'queued' }]);

    // Out of credits, "Run now" of a managed schedule fails with the cloud's reason.
    const spent = await cloud.db.query<{ id: string }>(
      `insert into public.credit_usage (workspace_id, user_id, feature, credits) values ($1, $2, 'agent', 1000000) returning id`,
      [WORKSPACE, DEMO_USERS.a.id],
    );
    try {
      fireEvent.click(within(await openMenu('Weekly report')).getByRole('menuitem', { name: T.runNow }));
      await waitFor(() => expect(toastStore.getState().variant).toBe('error'));
      expect(toastStore.getState().message).toMatch(/^Action failed: .*credits_exhausted: the workspace has no AI credits left this month/);
      // The refusal paused it: back under "Needs attention" with the billing link.
      await waitFor(() => expect(sectionOf(rowOf('Weekly report'))).toBe(`${T.needsAttention} · 1`));
      expect(within(rowOf('Weekly report')).getByText(T.pausedCredits)).toBeTruthy();
    } finally {
      await cloud.db.query(`delete from public.credit_usage where id = $1`, [spent.rows[0].id]);
    }
  });
});

describe('AgentRunsPage: the editor', () => {
  const dialog = () => screen.getByRole('dialog');
  const save = () => within(dialog()).getByRole('button', { name: T.save }) as HTMLButtonElement;

  it('creates a weekly local schedule, keeping "Save" off for blank names, no weekdays and a too frequent expression', async () => {
    mount(<AgentRunsPage />);
    await screen.findByText('Morning digest', { selector: 'div' });
    fireEvent.click(screen.getAllByRole('button', { name: T.newSchedule })[0]);
    await screen.findByRole('dialog');
    expect(within(dialog()).getByText(T.newTitle)).toBeTruthy();
    // The defaults: managed on the default model, weekdays at 09:00 in the device's zone.
    expect(within(dialog()).getByRole('button', { name: T.managedTitle }).getAttribute('aria-pressed')).toBe('true');
    expect(within(dialog()).getByText('0 9 * * 1-5')).toBeTruthy();
    expect((within(dialog()).getByLabelText(T.timeZone) as HTMLSelectElement).value).toBe(deviceTimeZone());
    // Demo runs with credits: done 10, 12 and 25 (the failed one and local ones do not count).
    expect(within(dialog()).getByText('About 16 credits per run')).toBeTruthy();
    expect(save().disabled).toBe(true);

    fireEvent.change(within(dialog()).getByLabelText(T.name), { target: { value: '   ' } });
    fireEvent.change(within(dialog()).getByLabelText(T.instruction), { target: { value: 'Tidy the backlog.' } });
    expect(save().disabled).toBe(true);
    fireEvent.change(within(dialog()).getByLabelText(T.name), { target: { value: 'Backlog tidy' } });
    expect(save().disabled).toBe(false);

    fireEvent.click(within(dialog()).getByRole('button', { name: T.presetCustom }));
    fireEvent.change(within(dialog()).getByLabelText(T.cronExpression), { target: { value: '*/30 * * * *' } });
    expect(within(dialog()).getByText(T.cronInvalid)).toBeTruthy();
    expect(within(dialog()).getByText(T.neverRuns)).toBeTruthy();
    expect(save().disabled).toBe(true);

    // Weekly starts on Monday alone; without any day it never runs.
    fireEvent.click(within(dialog()).getByRole('button', { name: T.presetWeekly }));
    const day = (name: string) => within(dialog()).getByRole('button', { name });
    expect(day('Mon').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(day('Mon'));
    expect(within(dialog()).getByText(T.neverRuns)).toBeTruthy();
    expect(save().disabled).toBe(true);
    fireEvent.click(day('Wed'));
    fireEvent.click(day('Mon'));
    expect(within(dialog()).getByText('0 9 * * 1,3')).toBeTruthy();
    const preview = dialog().querySelector('[data-slot="recurrence-preview"]')!;
    expect(preview.getAttribute('aria-live')).toBe('polite');
    expect(preview.textContent).toMatch(/Upcoming runs.*(Mon|Wed).*(Mon|Wed).*(Mon|Wed)/);

    fireEvent.click(within(dialog()).getByRole('button', { name: T.localTitle }));
    expect(within(dialog()).getByText(T.noCredits)).toBeTruthy();
    expect(within(dialog()).queryByLabelText(T.model)).toBeNull();
    fireEvent.change(within(dialog()).getByLabelText(T.agent), { target: { value: 'codex' } });
    fireEvent.click(within(dialog()).getByLabelText(T.catchUp));
    fireEvent.click(save());

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const row = await waitFor(() => rowOf('Backlog tidy'));
    expect(row.querySelector('[data-slot="schedule-recurrence"]')!.textContent).toBe(`Every Mon・Wed at 09:00 · ${deviceTimeZone()}`);
    const stored = await cloud.db.query(
      `select owner_id, executor, model, local_agent, unattended, catch_up, cron_expression, timezone, instruction from public.agent_schedule where name = 'Backlog tidy'`,
    );
    expect(stored.rows).toEqual([
      {
        owner_id: DEMO_USERS.a.id,
        executor: 'local',
        model: '',
        local_agent: 'codex',
        unattended: true,
        catch_up: true,
        cron_expression: '0 9 * * 1,3',
        timezone: deviceTimeZone(),
        instruction: 'Tidy the backlog.',
      },
    ]);
  });

  it('edits a schedule from its values, with the estimate of its own runs; a refused save keeps the dialog open', async () => {
    mount(<AgentRunsPage />);
    await screen.findByText('Morning digest', { selector: 'div' });
    fireEvent.click(within(await openMenu('Morning digest')).getByRole('menuitem', { name: T.edit }));
    await screen.findByRole('dialog');
    expect(within(dialog()).getByText(T.editTitle)).toBeTruthy();
    expect((within(dialog()).getByLabelText(T.name) as HTMLInputElement).value).toBe('Morning digest');
    expect((within(dialog()).getByLabelText(T.model) as HTMLSelectElement).value).toBe('sonnet');
    expect(within(dialog()).getByRole('button', { name: T.presetWeekdays }).getAttribute('aria-pressed')).toBe('true');
    expect((within(dialog()).getByLabelText(T.timeZone) as HTMLSelectElement).value).toBe('Asia/Tokyo');
    // Its own done runs with credits: 10 and 12.
    expect(within(dialog()).getByText('About 11 credits per run')).toBeTruthy();

    fireEvent.change(within(dialog()).getByLabelText(T.time), { target: { value: '07:45' } });
    fireEvent.change(within(dialog()).getByLabelText(T.timeZone), { target: { value: 'UTC' } });
    fireEvent.click(save());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await scheduleRow(DIGEST)).toMatchObject({ cron_expression: '45 7 * * 1-5', timezone: 'UTC', name: 'Morning digest' });
    await waitFor(() => expect(rowOf('Morning digest').querySelector('[data-slot="schedule-recurrence"]')!.textContent).toBe('Weekdays at 07:45 · UTC'));

    // A save the cloud refuses: turning the teammate's managed schedule into a local one.
    fireEvent.click(within(await openMenu('Weekly report')).getByRole('menuitem', { name: T.edit }));
    await screen.findByRole('dialog');
    fireEvent.click(within(dialog()).getByRole('button', { name: T.localTitle }));
    fireEvent.click(save());
    await waitFor(() => expect(toastStore.getState().variant).toBe('error'));
    expect(toastStore.getState().message).toMatch(/^Action failed: .*\(only the owner can run a schedule locally\)$/);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect((await scheduleRow(REPORT)).executor).toBe('managed');
  });
});

describe('AgentRunsPage: runs', () => {
  it('opens the run of the route in the side pane with its summary and timeline, and closes it', async () => {
    mount(<AgentRunsPage initialRunId={DIGEST_RUN} />);
    const pane = (await waitFor(() => {
      const found = document.querySelector('[data-slot="schedule-run-detail"]');
      expect(found).not.toBeNull();
      return found;
    })) as HTMLElement;
    expect(within(pane).getByText('Morning digest')).toBeTruthy();
    expect(pane.querySelector('[data-slot="run-status-chip"]')!.textContent).toBe(T.statusDone);
    expect(pane.textContent).toContain('1m 35s');
    expect(pane.textContent).toContain('10 credits');
    expect(within(pane).getByText(/^Closed 3 issues/, { selector: 'p' }).textContent).toBe('Closed 3 issues and merged 2 PRs yesterday.\nWrote docs/daily/yesterday.md.');
    const timeline = await waitFor(() => {
      const found = pane.querySelector('[data-slot="run-timeline"]');
      expect(found).not.toBeNull();
      return found as HTMLElement;
    });
    expect(Array.from(timeline.querySelectorAll('li')).map((line) => [line.firstElementChild!.getAttribute('title'), line.textContent])).toEqual([
      ['thought', "·Reading yesterday's closed issues and merged pull requests."],
      ['action', '›list_work_items'],
      ['response', '»Closed 3 issues and merged 2 PRs yesterday.'],
    ]);
    fireEvent.click(within(pane).getByRole('button', { name: T.runsTab }));
    expect(document.querySelector('[data-slot="schedule-run-detail"]')).toBeNull();
  });

  it('lists the runs newest first on the Runs tab, opens one, and shows no pane for a run it does not list', async () => {
    const view = mount(<AgentRunsPage initialRunId="00000000-0000-4000-8009-1000000000ff" />);
    fireEvent.click(screen.getByRole('button', { name: T.runsTab }));
    await waitFor(() => expect(document.querySelectorAll('[data-slot="schedule-run-row"]').length).toBeGreaterThan(0));
    expect(document.querySelector('[data-slot="schedule-run-detail"]')).toBeNull();
    const rows = Array.from(document.querySelectorAll('[data-slot="schedule-run-row"]')) as HTMLElement[];
    const failed = rows.find((row) => row.textContent!.includes(T.errorAgent))!;
    expect(failed.querySelector('span')!.textContent).toBe(T.statusFailed);
    // Newest first: the failed digest run (34 hours ago) after the newer done one (10 hours ago).
    const digestDone = rows.findIndex((row) => row.textContent!.includes('Closed 3 issues'));
    expect(digestDone).toBeLessThan(rows.indexOf(failed));
    fireEvent.click(failed);
    const pane = document.querySelector('[data-slot="schedule-run-detail"]') as HTMLElement;
    expect(pane.querySelector('[data-slot="run-status-chip"]')!.textContent).toBe(T.statusFailed);
    expect(within(pane).getByText(T.errorAgent)).toBeTruthy();
    expect(within(pane).getAllByText(T.noSummary).length).toBeGreaterThan(0);
    view.unmount();
  });
});
