import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import type { Logger } from '../log/logger';
import { toastStore } from '../ui/toast';
import { setShareMetricsSink, trackShareEvent } from './metrics';
import { CopyLinkButton, ShareOnDeviceButton } from './share-buttons';

const target = { kind: 'issue', id: 'abc' } as const;
const url = `${window.location.origin}/l/issue/abc`;

function withSink() {
  const info = vi.fn();
  const sink = { info } as unknown as Logger;
  const previous = setShareMetricsSink(sink);
  return { info, restore: () => setShareMetricsSink(previous) };
}

const mount = (node: React.ReactNode) => render(<IntlProvider locale="en" messages={en}>{node}</IntlProvider>);

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, 'clipboard');
  Reflect.deleteProperty(navigator, 'share');
  toastStore.getState().clear();
});

describe('CopyLinkButton', () => {
  it('copies the web link, records it and says so', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const metrics = withSink();
    mount(<CopyLinkButton target={target} />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    await waitFor(() => expect(toastStore.getState().message).toBe(en.Messages.linkCopied));
    expect(writeText).toHaveBeenCalledWith(url);
    expect(metrics.info).toHaveBeenCalledWith('share.metric', { name: 'link_copied', targetKind: 'issue' });
    metrics.restore();
  });

  it('shows the link selected in a field when the clipboard refuses', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) }, configurable: true });
    mount(<CopyLinkButton target={target} compact />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    const field = (await screen.findByLabelText(en.Messages.linkManualCopy)) as HTMLInputElement;
    expect(field.value).toBe(url);
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, url.length]);
    expect(toastStore.getState()).toMatchObject({ message: en.Messages.linkCopyFailed, variant: 'error' });
  });

  it('refuses a target it cannot build a link for', async () => {
    mount(<CopyLinkButton target={{ kind: 'issue', id: 'a/b' }} />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    expect(toastStore.getState()).toMatchObject({ message: en.Messages.linkCopyFailed, variant: 'error' });
    expect(screen.queryByLabelText(en.Messages.linkManualCopy)).toBeNull();
  });
});

describe('ShareOnDeviceButton', () => {
  it('opens the share sheet (a cancel counts), else falls back to the clipboard', async () => {
    const metrics = withSink();
    const share = vi.fn(async () => Promise.reject(new DOMException('cancelled', 'AbortError')));
    Object.defineProperty(navigator, 'share', { value: share, configurable: true });
    mount(<ShareOnDeviceButton target={target} />);
    fireEvent.click(screen.getByRole('button', { name: en.ShareLink.shareOnDevice }));
    await waitFor(() => expect(metrics.info).toHaveBeenCalledWith('share.metric', { name: 'share_sheet_opened', targetKind: 'issue' }));
    expect(share).toHaveBeenCalledWith({ url });

    share.mockImplementation(async () => Promise.reject(new TypeError('not allowed')));
    await waitFor(() => expect(screen.getByRole('button', { name: en.ShareLink.shareOnDevice }).hasAttribute('disabled')).toBe(false));
    fireEvent.click(screen.getByRole('button', { name: en.ShareLink.shareOnDevice }));
    expect(((await screen.findByLabelText(en.Messages.linkManualCopy)) as HTMLInputElement).value).toBe(url);
    metrics.restore();
  });
});

describe('trackShareEvent', () => {
  it('logs known names and kinds only, and survives a failing sink', () => {
    const metrics = withSink();
    trackShareEvent('link_received', 'call');
    trackShareEvent('link_opened', 'issue');
    trackShareEvent('link_received', 'channel-message');
    expect(metrics.info.mock.calls).toEqual([['share.metric', { name: 'link_received', targetKind: 'call' }]]);
    metrics.info.mockImplementation(() => {
      throw new Error('sink down');
    });
    expect(() => trackShareEvent('link_failed', 'issue')).not.toThrow();
    metrics.restore();
  });
});
