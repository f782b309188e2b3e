import type { User } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../auth/auth-store';
import { TranslationsProvider } from '../i18n/translations-provider';
import { localeStore } from '../i18n/locale-store';
import { OnboardingFlow } from './onboarding-flow';

const O = en.Onboarding;

function renderFlow(needsProfile: boolean, needsWorkspace: boolean) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <OnboardingFlow needsProfile={needsProfile} needsWorkspace={needsWorkspace} />
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

const kicker = () => document.querySelector('[data-slot="onboarding-kicker"]')!.textContent;

beforeEach(() => {
  localeStore.setState({ locale: 'en' });
  authStore.setState({
    user: { id: 'u-new', email: 'new@example.test', user_metadata: { full_name: '  Nia Newcomer ' } } as unknown as User,
    isAuthenticated: true,
    isInitialized: true,
  });
});
afterEach(cleanup);

describe('the setup flow', () => {
  it('goes from the welcome to the name step with its indicator, the field prefilled from the sign-up', async () => {
    renderFlow(true, true);
    expect(kicker()).toBe(O.kicker);
    expect(screen.getByText(`${O.signedInAs.replace('{email}', 'new@example.test')}`)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: O.welcomeCta }));
    const field = await screen.findByLabelText(O.profileNameLabel);
    expect(kicker()).toBe(`${O.kicker} · ${O.stepIndicator.replace('{current}', '1').replace('{total}', '2')}`);
    expect((field as HTMLInputElement).value).toBe('Nia Newcomer');
    expect((field as HTMLInputElement).maxLength).toBe(80);
  });

  it.each([
    ['', true],
    ['    ', true],
    [' Ivy ', false],
  ])('a name of %j leaves the button disabled: %s', async (value, disabled) => {
    renderFlow(true, false);
    fireEvent.click(screen.getByRole('button', { name: O.welcomeCta }));
    const field = await screen.findByLabelText(O.profileNameLabel);
    // Only one step after the welcome: no indicator.
    expect(kicker()).toBe(O.kicker);
    fireEvent.change(field, { target: { value } });
    await waitFor(() => expect((screen.getByRole('button', { name: O.profileSubmit }) as HTMLButtonElement).disabled).toBe(disabled));
  });
});
