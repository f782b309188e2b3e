import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import desktopEn from '../../i18n/desktop/en.json';
import { AppUpdateBannerView, useAppUpdateLabels } from './app-update-banner';
import { UPDATE_CHECK_INTERVAL_MS, type AppUpdateStatus, type DownloadEvent } from './update-rules';
import { useAppUpdate, type UpdateServices } from './use-app-update';
import type { FoundUpdate } from './updater';

const T = desktopEn.AppUpdate;

function Banner({ services, enabled = true }: { services: UpdateServices; enabled?: boolean }) {
  const { status, install, dismiss } = useAppUpdate({ services, enabled });
  const labels = useAppUpdateLabels(status);
  return <AppUpdateBannerView status={status} labels={labels} onInstall={install} onDismiss={dismiss} />;
}

function StaticBanner({ status }: { status: AppUpdateStatus }) {
  return <AppUpdateBannerView status={status} labels={useAppUpdateLabels(status)} onInstall={() => {}} onDismiss={() => {}} />;
}

const withTexts = (node: React.ReactNode) => (
  <IntlProvider locale="en" messages={desktopEn}>
    {node}
  </IntlProvider>
);

/** An updater whose answers the test hands out one by one. */
function scriptedUpdater() {
  const checks: Array<(found: FoundUpdate | null) => void> = [];
  let progress: ((message: DownloadEvent) => void) | null = null;
  let finishInstall: { resolve(): void; reject(error: Error): void } | null = null;
  const services: UpdateServices = {
    checkForUpdate: vi.fn(() => new Promise<FoundUpdate | null>((resolve) => checks.push(resolve))),
    downloadAndInstall: vi.fn((_update, onEvent) => {
      progress = onEvent;
      return new Promise<void>((resolve, reject) => (finishInstall = { resolve, reject }));
    }),
    relaunchApp: vi.fn(async () => {}),
  };
  return {
    services,
    answerCheck: async (found: FoundUpdate | null) => {
      await act(async () => checks.shift()!(found));
    },
    progress: (message: DownloadEvent) => act(() => progress!(message)),
    finish: async () => act(async () => finishInstall!.resolve()),
    fail: async (message: string) => act(async () => finishInstall!.reject(new Error(message))),
  };
}

const banner = () => document.querySelector('[data-slot="app-update-banner"]');
const line = () => document.querySelector('[data-slot="app-update-line"]')?.textContent;
const buttons = () => [...(banner()?.querySelectorAll('button') ?? [])].map((b) => b.getAttribute('aria-label') ?? b.textContent);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the banner in each state', () => {
  it.each<[string, AppUpdateStatus, string | null, string[]]>([
    ['idle', { phase: 'idle' }, null, []],
    ['available', { phase: 'available', version: '2.0.0', notes: 'n' }, 'Vexlor 2.0.0 is ready to install', [T.dismiss, T.later, T.install]],
    ['downloading, length unknown', { phase: 'downloading', version: '2.0.0', downloaded: 10, total: null }, T.downloading, []],
    ['downloading, 40 %', { phase: 'downloading', version: '2.0.0', downloaded: 40, total: 100 }, 'Downloading… 40%', []],
    ['installed', { phase: 'installed', version: '2.0.0' }, T.restarting, []],
    ['failed', { phase: 'error', version: '2.0.0', message: 'signature mismatch' }, T.failed, [T.dismiss, T.retry]],
  ])('%s', (_what, status, expectedLine, expectedButtons) => {
    render(withTexts(<StaticBanner status={status} />));
    if (expectedLine === null) {
      expect(banner()).toBeNull();
      return;
    }
    expect(banner()?.textContent).toContain(T.title);
    expect(line()).toBe(expectedLine);
    expect(buttons()).toEqual(expectedButtons);
    const bar = banner()?.querySelector('[role="progressbar"]');
    expect(bar !== null && bar !== undefined).toBe(status.phase === 'downloading');
    if (status.phase === 'error') expect(document.querySelector('[data-slot="app-update-error"]')?.textContent).toBe('signature mismatch');
  });

  it('shows a pulsing bar while the percent is unknown and a bar of the percent\'s width otherwise', () => {
    const { rerender } = render(withTexts(<StaticBanner status={{ phase: 'downloading', version: '2', downloaded: 1, total: null }} />));
    const fill = () => banner()!.querySelector('[role="progressbar"] > div') as HTMLElement;
    expect(fill().className).toContain('animate-pulse');
    expect(banner()!.querySelector('[role="progressbar"]')!.hasAttribute('aria-valuenow')).toBe(false);
    rerender(withTexts(<StaticBanner status={{ phase: 'downloading', version: '2', downloaded: 3, total: 4 }} />));
    expect(fill().style.width).toBe('75%');
    expect(banner()!.querySelector('[role="progressbar"]')!.getAttribute('aria-valuenow')).toBe('75');
  });
});

describe('useAppUpdate', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  });

  it('offers a found version, downloads it with progress, installs and restarts', async () => {
    const updater = scriptedUpdater();
    render(withTexts(<Banner services={updater.services} />));
    await updater.answerCheck({ rid: 1, version: '2.0.0', body: 'Fixes' });
    expect(line()).toBe('Vexlor 2.0.0 is ready to install');

    fireEvent.click(screen.getByRole('button', { name: T.install }));
    expect(line()).toBe(T.downloading);
    expect(updater.services.downloadAndInstall).toHaveBeenCalledWith({ rid: 1, version: '2.0.0', body: 'Fixes' }, expect.any(Function));
    updater.progress({ event: 'Started', data: { contentLength: 200 } });
    updater.progress({ event: 'Progress', data: { chunkLength: 50 } });
    expect(line()).toBe('Downloading… 25%');
    updater.progress({ event: 'Progress', data: { chunkLength: 150 } });
    updater.progress({ event: 'Finished' });
    expect(line()).toBe('Downloading… 100%');
    await updater.finish();
    expect(line()).toBe(T.restarting);
    expect(updater.services.relaunchApp).toHaveBeenCalledTimes(1);
  });

  it('shows a failed install with its message and retries the same update', async () => {
    const updater = scriptedUpdater();
    render(withTexts(<Banner services={updater.services} />));
    await updater.answerCheck({ rid: 7, version: '2.0.0', body: null });
    fireEvent.click(screen.getByRole('button', { name: T.install }));
    await updater.fail('the package signature does not match');
    expect(line()).toBe(T.failed);
    expect(document.querySelector('[data-slot="app-update-error"]')?.textContent).toBe('the package signature does not match');
    expect(updater.services.relaunchApp).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: T.retry }));
    expect(line()).toBe(T.downloading);
    expect(vi.mocked(updater.services.downloadAndInstall).mock.calls.map(([update]) => update.rid)).toEqual([7, 7]);
  });

  it('asks nothing hourly while an offer is shown, and never offers a dismissed version again', async () => {
    const updater = scriptedUpdater();
    render(withTexts(<Banner services={updater.services} />));
    await updater.answerCheck({ rid: 1, version: '2.0.0', body: null });
    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS * 3));
    expect(updater.services.checkForUpdate).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: T.later }));
    expect(banner()).toBeNull();
    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    expect(updater.services.checkForUpdate).toHaveBeenCalledTimes(2);
    await updater.answerCheck({ rid: 2, version: '2.0.0', body: null });
    expect(banner()).toBeNull();

    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await updater.answerCheck({ rid: 3, version: '2.1.0', body: null });
    expect(line()).toBe('Vexlor 2.1.0 is ready to install');
  });

  it('keeps an error dismissed by its version', async () => {
    const updater = scriptedUpdater();
    render(withTexts(<Banner services={updater.services} />));
    await updater.answerCheck({ rid: 1, version: '2.0.0', body: null });
    fireEvent.click(screen.getByRole('button', { name: T.install }));
    await updater.fail('disk full');
    fireEvent.click(screen.getByRole('button', { name: T.dismiss }));
    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await updater.answerCheck({ rid: 2, version: '2.0.0', body: null });
    expect(banner()).toBeNull();
  });

  it('logs a failed check, shows nothing and tries again at the next tick', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const services: UpdateServices = {
      checkForUpdate: vi.fn().mockRejectedValueOnce(new Error('feed unreachable')).mockResolvedValue({ rid: 1, version: '3.0.0', body: null }),
      downloadAndInstall: vi.fn(),
      relaunchApp: vi.fn(),
    };
    render(withTexts(<Banner services={services} />));
    await act(async () => {});
    expect(banner()).toBeNull();
    expect(warn.mock.calls.flat().join(' ')).toContain('Failed to check for updates');
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    expect(line()).toBe('Vexlor 3.0.0 is ready to install');
    warn.mockRestore();
  });

  it('makes no check when checks are off (outside the desktop shell)', async () => {
    const updater = scriptedUpdater();
    render(withTexts(<Banner services={updater.services} enabled={false} />));
    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS * 2));
    expect(updater.services.checkForUpdate).not.toHaveBeenCalled();
    expect(banner()).toBeNull();
  });

  it('ignores an answer that arrives after unmount', async () => {
    const updater = scriptedUpdater();
    const view = render(withTexts(<Banner services={updater.services} />));
    view.unmount();
    await updater.answerCheck({ rid: 1, version: '2.0.0', body: null });
    act(() => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    expect(updater.services.checkForUpdate).toHaveBeenCalledTimes(1);
  });
});
