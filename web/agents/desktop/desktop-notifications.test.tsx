// @vitest-environment node
import '../../app/testing/dom-in-node';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { presenceStore } from '../../app/presence/presence-store';
import { historyStore } from '../../app/router/history-store';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import en from '../../i18n/web/en.json';
import { DesktopNotifications } from './desktop-notifications';
import { PUSH_OPT_IN_DISMISSED_KEY } from './notify-rules';

// The desktop notifications against the in-process local cloud: inserted inbox
// rows arrive over the user's realtime channel; the shell's permission and
// window focus are played by a fake bridge, the web view's notifications by a recorder.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const ME = DEMO_USERS.a.id;
const WS = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const T = en.PushOptIn;

let cloud: LocalCloud;
let demo: CloudClient;
let native: FakeNative;
let focused: boolean;
let permitted: boolean;
let shown: Array<{ title: string; body: string }>;
let permissionAnswer: NotificationPermission;

class RecordedNotification {
  constructor(title: string, options?: NotificationOptions) {
    shown.push({ title, body: options?.body ?? '' });
  }
  static requestPermission = vi.fn(async () => permissionAnswer);
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  authStore.getState().setAuth((await demo.auth.getSession()).data.session);
  setSupabaseClientForTests(demo);
}, 120_000);

afterAll(async () => {
  authStore.getState().reset();
  setSupabaseClientForTests(null);
  await demo?.removeAllChannels();
  await cloud?.close();
});

beforeEach(() => {
  focused = false;
  permitted = true;
  shown = [];
  permissionAnswer = 'granted';
  RecordedNotification.requestPermission.mockClear();
  vi.stubGlobal('Notification', RecordedNotification);
  localStorage.clear();
  historyStore.setState({ pathname: '/', stack: ['/'], index: 0 });
  workNavStore.setState({ pendingScope: null });
  presenceStore.setState({ dndUntil: null, ownerId: ME });
  native = new FakeNative()
    .handle('plugin:notification|is_permission_granted', () => permitted)
    .handle('plugin:window|is_focused', () => focused)
    .install();
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  await demo.removeAllChannels();
});

const focusReads = () => native.calls.filter((call) => call.cmd === 'plugin:window|is_focused').length;

async function insertRow(fields: { title?: string | null; snippet?: string; url?: string | null; workspace?: string | null; project?: string | null }) {
  const reads = focusReads();
  await cloud.db.query(
    `insert into public.notification (recipient_user_id, type, title, snippet, url, workspace_id, project_id)
     values ($1, 'agent_run', coalesce($2, ''), coalesce($3, ''), $4, $5, $6)`,
    [ME, fields.title ?? null, fields.snippet ?? null, fields.url ?? null, fields.workspace ?? null, fields.project ?? null],
  );
  await cloud.realtime.settled();
  // Handled once the component asked for the window's focus, and let its reply settle.
  await waitFor(() => expect(focusReads()).toBe(reads + 1));
  await act(async () => {});
}

function mount() {
  return render(
    <IntlProvider locale="en" messages={en}>
      <DesktopNotifications />
    </IntlProvider>,
  );
}

/** Mounted and subscribed: a probe row reaches the component. */
async function mountSubscribed() {
  const view = mount();
  await waitFor(() => expect(demo.getChannels().some((channel) => channel.topic === `realtime:desktop-notify:${ME}`)).toBe(true));
  await waitFor(async () => {
    focused = true;
    const reads = focusReads();
    await cloud.db.query(`insert into public.notification (recipient_user_id, type, title) values ($1, 'agent_run', 'probe')`, [ME]);
    await cloud.realtime.settled();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(focusReads()).toBeGreaterThan(reads);
  });
  focused = false;
  shown = [];
  return view;
}

const focusGain = () => act(() => native.deliver('window:focus-changed', { label: 'main', focused: true }));

describe('delivery', () => {
  it('shows a background row with its fallbacks, never while focused or during do-not-disturb', async () => {
    await mountSubscribed();
    expect(shown).toEqual([]);

    focused = true;
    await insertRow({ title: 'Focused', snippet: 'x' });
    focused = false;
    presenceStore.setState({ dndUntil: new Date(Date.now() + 3_600_000).toISOString(), ownerId: ME });
    await insertRow({ title: 'During do-not-disturb' });
    presenceStore.setState({ dndUntil: 'not a time', ownerId: ME });
    await insertRow({ title: 'Nightly notes: done', snippet: 'All good' });
    presenceStore.setState({ dndUntil: new Date(Date.now() - 60_000).toISOString(), ownerId: ME });
    await insertRow({ title: null, snippet: undefined });
    expect(shown).toEqual([
      { title: 'Nightly notes: done', body: 'All good' },
      { title: 'Vexlor', body: '' },
    ]);
  });

  it('does not show another user\'s rows', async () => {
    await mountSubscribed();
    await cloud.db.query(`insert into public.notification (recipient_user_id, type, title) values ($1, 'mention', 'For the teammate')`, [DEMO_USERS.b.id]);
    await cloud.realtime.settled();
    await insertRow({ title: 'Mine' });
    expect(shown.map((n) => n.title)).toEqual(['Mine']);
  });
});

describe('opening on a focus gain', () => {
  it('opens a target within 15 s once, switching scope first; later or cancelled targets open nothing', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const start = Date.parse('2026-12-17T10:00:00Z');
    vi.setSystemTime(start);
    await mountSubscribed();

    await insertRow({ title: 'Run', url: '/agents/runs/r1', workspace: WS, project: PROJECT });
    vi.setSystemTime(start + 10_000);
    focusGain();
    expect(historyStore.getState().pathname).toBe('/agents/runs/r1');
    expect(workNavStore.getState().pendingScope).toEqual({ workspaceId: WS, projectId: PROJECT });

    // A second focus never opens the same target again.
    historyStore.getState().push('/elsewhere');
    focusGain();
    expect(historyStore.getState().pathname).toBe('/elsewhere');

    // 20 s later: too late.
    vi.setSystemTime(start + 100_000);
    await insertRow({ title: 'Run 2', url: '/agents/runs/r2' });
    vi.setSystemTime(start + 120_000);
    focusGain();
    expect(historyStore.getState().pathname).toBe('/elsewhere');

    // A row without a url cancels the earlier target; so does one that leaves the app.
    for (const cancelling of [null, '//evil.example/x', 'https://evil.example/']) {
      vi.setSystemTime(start + 200_000);
      await insertRow({ title: 'Run 3', url: '/agents/runs/r3' });
      await insertRow({ title: 'Plain', url: cancelling });
      focusGain();
      expect(historyStore.getState().pathname).toBe('/elsewhere');
    }

    // Losing the focus opens nothing and keeps the target for the gain.
    workNavStore.setState({ pendingScope: null });
    await insertRow({ title: 'Run 4', url: '/agents/runs/r4', workspace: null, project: PROJECT });
    act(() => native.deliver('window:focus-changed', { label: 'main', focused: false }));
    expect(historyStore.getState().pathname).toBe('/elsewhere');
    focusGain();
    expect(historyStore.getState().pathname).toBe('/agents/runs/r4');
    expect(workNavStore.getState().pendingScope).toBeNull();
  });
});

describe('push opt-in', () => {
  const strip = () => document.querySelector('[data-slot="push-opt-in"]');

  it.each<[string, boolean, number | null, boolean]>([
    ['not permitted, never dismissed', false, null, true],
    ['dismissed 29 days ago', false, 29, false],
    ['dismissed 30 days ago', false, 30, true],
    ['permitted', true, null, false],
  ])('%s', async (_what, granted, daysAgo, expected) => {
    permitted = granted;
    if (daysAgo !== null) localStorage.setItem(PUSH_OPT_IN_DISMISSED_KEY, String(Date.now() - daysAgo * 86_400_000));
    mount();
    await waitFor(() => expect(native.calls.some((call) => call.cmd === 'plugin:notification|is_permission_granted')).toBe(true));
    await act(async () => {});
    expect(strip() !== null).toBe(expected);
  });

  it('"Later" stores the time and hides the strip; "Turn on" denied keeps it and opens no channel; granted subscribes', async () => {
    permitted = false;
    const view = mount();
    await waitFor(() => expect(strip()).not.toBeNull());
    expect(strip()!.textContent).toContain(T.message);
    fireEvent.click(screen.getByRole('button', { name: T.later }));
    expect(strip()).toBeNull();
    const stored = Number(localStorage.getItem(PUSH_OPT_IN_DISMISSED_KEY));
    expect(Math.abs(Date.now() - stored)).toBeLessThan(5_000);
    view.unmount();

    localStorage.clear();
    permissionAnswer = 'denied';
    mount();
    await waitFor(() => expect(strip()).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: T.enable }));
    await act(async () => {});
    expect(RecordedNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(strip()).not.toBeNull();
    expect(demo.getChannels().filter((channel) => channel.topic.startsWith('realtime:desktop-notify:'))).toEqual([]);

    permissionAnswer = 'granted';
    fireEvent.click(screen.getByRole('button', { name: T.enable }));
    await waitFor(() => expect(strip()).toBeNull());
    await waitFor(() => expect(demo.getChannels().some((channel) => channel.topic === `realtime:desktop-notify:${ME}`)).toBe(true));
  });

  it('counts a failed permission read as not permitted', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    native.handle('plugin:notification|is_permission_granted', () => {
      throw 'the notification service is gone';
    });
    mount();
    await waitFor(() => expect(strip()).not.toBeNull());
    expect(warn.mock.calls.flat().join(' ')).toContain('failed to read notification permission');
    warn.mockRestore();
  });
});
