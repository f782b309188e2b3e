import type { User } from '@supabase/supabase-js';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../auth/auth-store';
import { localeStore } from '../i18n/locale-store';
import { TranslationsProvider } from '../i18n/translations-provider';
import { accessInitial, NoAccessPage } from './no-access-page';

const A = en.AccessDenied;
const renderPage = (props: Parameters<typeof NoAccessPage>[0]) =>
  render(
    <TranslationsProvider>
      <NoAccessPage {...props} />
    </TranslationsProvider>,
  );

beforeEach(() => {
  localeStore.setState({ locale: 'en' });
  authStore.setState({ user: { id: 'u1', email: 'ivy@example.test' } as User, isAuthenticated: true, isInitialized: true });
});
afterEach(cleanup);

describe('the access-denied screen', () => {
  it.each([
    [undefined, 'V'],
    ['website', 'W'],
    ['  ', '?'],
  ])('the initial of %j is %s', (name, initial) => {
    expect(accessInitial(name)).toBe(initial);
  });

  it('offers no request when there is nothing to send it with', () => {
    renderPage({ resourceName: 'Website' });
    expect(screen.getByRole('heading', { name: A.title.replace('{name}', 'Website') })).toBeTruthy();
    expect(screen.queryByRole('button', { name: A.requestAccess })).toBeNull();
    expect(screen.getByText(A.signedInAs.replace('{email}', 'ivy@example.test'))).toBeTruthy();
  });

  it('shows the request running, then sent', async () => {
    let finish!: () => void;
    const request = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderPage({ onRequestAccess: request });
    expect(screen.getByRole('heading', { name: A.titleGeneric })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: A.requestAccess }));
    expect((screen.getByRole('button', { name: A.requesting }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(screen.getByText(A.requested)).toBeTruthy();
    expect(screen.getByText(A.requestedHelp)).toBeTruthy();
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('tells of a failed request and lets the user try again', async () => {
    renderPage({ onRequestAccess: () => Promise.reject(new Error('offline')) });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: A.requestAccess })));
    expect(screen.getByText(A.requestError)).toBeTruthy();
    expect(screen.getByRole('button', { name: A.requestAccess })).toBeTruthy();
  });
});
