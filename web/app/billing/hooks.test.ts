// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { OPEN_URL_COMMAND } from '../auth/oauth';
import { FakeNative } from '../testing/fake-native';
import { goToPaymentPage } from './hooks';

afterEach(() => FakeNative.uninstall());

describe('payment pages inside the desktop shell', () => {
  it('opens an http(s) address in the system browser and keeps the window where it is', async () => {
    const native = new FakeNative().handle(OPEN_URL_COMMAND, () => null).install();
    const before = window.location.href;
    await goToPaymentPage('https://pay.example/checkout?session=abc');
    expect(native.calls).toEqual([{ cmd: OPEN_URL_COMMAND, args: { url: 'https://pay.example/checkout?session=abc' } }]);
    expect(window.location.href).toBe(before);
  });

  it.each(['javascript:alert(1)', 'vexlor-app://localhost/billing', 'file:///etc/passwd', '', null])('refuses %j without opening anything', async (url) => {
    const native = new FakeNative().handle(OPEN_URL_COMMAND, () => null).install();
    await expect(goToPaymentPage(url)).rejects.toThrow('the payment provider answered no web address');
    expect(native.calls).toEqual([]);
  });
});
