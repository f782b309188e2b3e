import { cleanup, render, screen } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { MeetingRecorderPanel } from './recorder-panel';
import { initialRecorderState } from './recorder-state';

// The recorder's failure line names what the user can act on.

afterEach(cleanup);

function failed(errorMessage: string) {
  const noop = vi.fn();
  render(
    <IntlProvider locale="en" messages={en} timeZone="UTC">
      <MeetingRecorderPanel
        state={{ ...initialRecorderState, phase: 'error', noteId: 'n1', errorMessage }}
        maxSeconds={3600}
        hasProject
        title=""
        onTitleChange={noop}
        language="auto"
        onLanguageChange={noop}
        withSystemAudio={false}
        onWithSystemAudioChange={noop}
        onStart={noop}
        onStop={noop}
        onPause={noop}
        onResume={noop}
        onCancel={noop}
        onDismissError={noop}
      />
    </IntlProvider>,
  );
  return screen.getByRole('alert').textContent;
}

describe('MeetingRecorderPanel failures', () => {
  it.each([
    ['microphone_not_found', 'Recording failed: No microphone was found'],
    ['microphone_unavailable', 'Recording failed: No microphone was found'],
    ['microphone_denied', 'Recording failed: Microphone access was denied'],
    ['storage is unavailable', 'Recording failed: storage is unavailable'],
  ])('%s reads "%s"', (reason, text) => {
    expect(failed(reason)).toBe(text);
  });
});
