import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getMergedCatalog } from '../i18n/catalog';
import { localeStore } from '../i18n/locale-store';
import { AppErrorBoundary } from './error-boundary';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localeStore.setState({ locale: 'en' });
});

function Broken(): never {
  throw new Error('index out of range');
}

describe('AppErrorBoundary', () => {
  it.each(['en', 'ja'] as const)('replaces the window with the error screen in %s and logs the error', (locale) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    localeStore.setState({ locale });
    render(
      <AppErrorBoundary>
        <nav>rail</nav>
        <Broken />
      </AppErrorBoundary>,
    );
    const common = getMergedCatalog(locale).common as Record<string, string>;
    expect(screen.getByRole('heading').textContent).toBe(common.errorTitle);
    expect(screen.getByText('index out of range')).toBeTruthy();
    expect(screen.getByRole('button').textContent).toBe(common.reload);
    expect(screen.queryByText('rail')).toBeNull();
    expect(logged).toHaveBeenCalledWith('Unhandled render error:', expect.any(Error), expect.any(String));
  });
});
