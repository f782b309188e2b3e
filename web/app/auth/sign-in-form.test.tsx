import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { TranslationsProvider } from '../i18n/translations-provider';
import { SignInForm } from './sign-in-form';

const auth = {
  signInWithPassword: vi.fn(async () => ({ error: null as { message: string } | null })),
  signUp: vi.fn(async () => ({ error: null })),
  resetPasswordForEmail: vi.fn(async () => ({ error: null })),
};

function renderForm(onSignedIn = vi.fn()) {
  render(
    <TranslationsProvider>
      <SignInForm onSignedIn={onSignedIn} />
    </TranslationsProvider>,
  );
  return onSignedIn;
}

const email = () => screen.getByLabelText('E-mail');
const password = () => screen.getByLabelText('Password');
const submit = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

beforeEach(() => {
  Object.values(auth).forEach((mock) => mock.mockClear());
  setSupabaseClientForTests({ auth } as unknown as CloudClient);
});
afterEach(() => {
  cleanup();
  setSupabaseClientForTests(null);
});

describe('SignInForm', () => {
  it('asks for the e-mail, then the password, before any request', async () => {
    renderForm();
    submit('Sign in');
    expect(await screen.findByText('Enter your e-mail address.')).toBeTruthy();
    fireEvent.change(email(), { target: { value: '  ann@example.com ' } });
    submit('Sign in');
    expect(await screen.findByText('Enter your password.')).toBeTruthy();
    expect(auth.signInWithPassword).not.toHaveBeenCalled();
  });

  it('signs in with the trimmed address and shows the client error', async () => {
    auth.signInWithPassword.mockResolvedValueOnce({ error: { message: 'Invalid login credentials' } });
    const onSignedIn = renderForm();
    fireEvent.change(email(), { target: { value: ' ann@example.com ' } });
    fireEvent.change(password(), { target: { value: 'wrong' } });
    submit('Sign in');
    expect(await screen.findByText('Invalid login credentials')).toBeTruthy();
    expect(auth.signInWithPassword).toHaveBeenCalledWith({ email: 'ann@example.com', password: 'wrong' });
    expect(onSignedIn).not.toHaveBeenCalled();
    submit('Sign in');
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledOnce());
  });

  it('signs up with the return address and locale, then asks to confirm the e-mail', async () => {
    renderForm();
    fireEvent.click(screen.getByRole('button', { name: 'Create account' }));
    expect(password().getAttribute('pattern')).toBe('(?=.*[a-z])(?=.*[A-Z])(?=.*\\d).{8,}');
    expect(password().getAttribute('autocomplete')).toBe('new-password');
    fireEvent.change(email(), { target: { value: 'ann@example.com' } });
    fireEvent.change(password(), { target: { value: 'Abcdefg1' } });
    submit('Create account');
    expect(await screen.findByText('Confirm your e-mail')).toBeTruthy();
    expect(auth.signUp).toHaveBeenCalledWith({
      email: 'ann@example.com',
      password: 'Abcdefg1',
      options: { emailRedirectTo: 'vexlor://auth/callback', data: { locale: 'en' } },
    });
  });

  it('sends a reset link to the recovery address', async () => {
    renderForm();
    fireEvent.click(screen.getByRole('button', { name: 'Forgot password?' }));
    fireEvent.change(email(), { target: { value: 'ann@example.com' } });
    submit('Send reset link');
    expect(await screen.findByText('We sent a password reset link to ann@example.com.')).toBeTruthy();
    expect(auth.resetPasswordForEmail).toHaveBeenCalledWith('ann@example.com', { redirectTo: 'vexlor://auth/recovery' });
  });
});
