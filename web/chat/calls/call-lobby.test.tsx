import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OPEN_URL_COMMAND } from '../../app/auth/oauth';
import { FakeNative } from '../../app/testing/fake-native';
import en from '../../i18n/web/en.json';
import { CallLobby } from './call-lobby';

// Where this web view cannot hold calls, the lobby hands the call to the system browser and says so
// when the system's opener fails.

afterEach(() => {
  cleanup();
  FakeNative.uninstall();
  vi.restoreAllMocks();
});

describe('CallLobby without peer connections', () => {
  it('shows the failure of the system opener', async () => {
    const native = new FakeNative()
      .handle(OPEN_URL_COMMAND, () => {
        throw 'no handler for https URLs';
      })
      .install();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <IntlProvider locale="en" messages={en} timeZone="UTC">
        <CallLobby
          channelName="general"
          myName="Demo"
          mode="join"
          participants={[]}
          sttBlocked={false}
          recordingBlocked={false}
          isJoining={false}
          errorMessage={null}
          onJoin={vi.fn()}
          backgroundEffect={{ type: 'none' } as never}
          onChangeBackgroundEffect={vi.fn()}
          browserAddress="https://app.example.com/call/1"
          webRtc={false}
        />
      </IntlProvider>,
    );
    fireEvent.click(await screen.findByRole('button', { name: en.Call.openInBrowser }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(en.Call.openInBrowserFailed.replace('{reason}', 'no handler for https URLs'));
    expect(native.calls.at(-1)).toEqual({ cmd: OPEN_URL_COMMAND, args: { url: 'https://app.example.com/call/1' } });
  });
});
