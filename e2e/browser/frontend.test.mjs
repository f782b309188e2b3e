import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchChromium, recordConsole, repoRoot, startPreview } from './harness.mjs';

const CHANNEL = '0f8fad5b-d9cb-469f-a165-70867728950e';
const CALL = '7C9E6679-7425-40DE-944B-E07FC1F90AE7';

function catalog(locale) {
  const read = (layer) => JSON.parse(readFileSync(`${repoRoot}/web/i18n/${layer}/${locale}.json`, 'utf8'));
  const web = read('web');
  const desktop = read('desktop');
  return { common: { ...web.common, ...desktop.common }, Welcome: { ...web.Welcome, ...desktop.Welcome } };
}

let preview;
let browser;

before(async () => {
  preview = await startPreview();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await preview?.stop();
});

async function openPage({ hash = '', locale = 'en-US', storedLocale, initScript } = {}) {
  const context = await browser.newContext({ locale, viewport: { width: 1100, height: 720 } });
  if (storedLocale) {
    await context.addInitScript((value) => localStorage.setItem('vexlor-desktop.locale', value), storedLocale);
  }
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${preview.origin}/${hash}`);
  return { page, context, consoleLines };
}

describe('window choice', () => {
  const cases = [
    ['', 'main'],
    ['#/docs/readme.md', 'main'],
    ['#/meeting-prompt', 'meeting-prompt'],
    ['#/meeting-prompt/', 'main'],
    [`#/call/${CHANNEL}`, 'call'],
    [`#/call/${CHANNEL}?call=${CALL}`, 'call'],
    [`#/call/${CHANNEL}?call=${CALL}&x=1`, 'main'],
    ['#/call/not-a-uuid', 'main'],
  ];
  for (const [hash, kind] of cases) {
    test(`"${hash}" renders the ${kind} window`, async () => {
      const { page, context, consoleLines } = await openPage({ hash });
      try {
        const root = page.locator('[data-window]');
        await root.waitFor();
        assert.equal(await root.getAttribute('data-window'), kind);
        if (kind === 'call') assert.equal(await root.getAttribute('data-channel-id'), CHANNEL);
        assert.equal(await page.title(), 'Vexlor');
        assert.equal(await page.evaluate(() => document.documentElement.className), 'dark');
        assert.deepEqual(consoleLines.filter((line) => line.type === 'error' || line.type === 'pageerror'), []);
      } finally {
        await context.close();
      }
    });
  }

  test('the call window keeps the expected call from the fragment', async () => {
    const { page, context } = await openPage({ hash: `#/call/${CHANNEL}?call=${CALL}` });
    try {
      await page.locator('[data-window="call"]').waitFor();
      assert.equal(await page.locator('[data-window]').getAttribute('data-expected-call-id'), CALL);
    } finally {
      await context.close();
    }
  });
});

describe('locales', () => {
  const cases = [
    ['en', { locale: 'en-US' }],
    ['ja', { locale: 'ja-JP' }],
    ['ja', { locale: 'en-US', storedLocale: 'ja' }],
    ['en', { locale: 'ja-JP', storedLocale: 'en' }],
  ];
  for (const [expected, options] of cases) {
    test(`system ${options.locale}, stored ${options.storedLocale ?? 'nothing'}: renders in ${expected} without missing messages`, async () => {
      const { page, context, consoleLines } = await openPage(options);
      try {
        // Signed out, the main window shows the welcome screen.
        const title = page.locator('[data-slot="sign-in-screen"] h2');
        await title.waitFor();
        assert.equal(await title.textContent(), catalog(expected).Welcome.signInTitle);
        const complaints = consoleLines.filter((line) => /MISSING_MESSAGE|missing message|INVALID_MESSAGE/i.test(line.text));
        assert.deepEqual(complaints, []);
      } finally {
        await context.close();
      }
    });
  }
});

describe('error screen', () => {
  // The translations provider reads the system time zone while rendering; a
  // platform that cannot tell it makes the render fail inside the boundary.
  const breakTimeZone = () => {
    Intl.DateTimeFormat.prototype.resolvedOptions = () => {
      throw new Error('time zone unavailable');
    };
  };

  for (const locale of ['en', 'ja']) {
    test(`a render error shows the ${locale} error screen with a working reload`, async () => {
      const { page, context, consoleLines } = await openPage({ storedLocale: locale, initScript: breakTimeZone });
      try {
        const screen = page.locator('[data-slot="error-screen"]');
        await screen.waitFor();
        const texts = catalog(locale).common;
        assert.equal(await screen.locator('h1').textContent(), texts.errorTitle);
        assert.equal(await screen.locator('p').textContent(), 'time zone unavailable');
        assert.equal(await page.locator('[data-window]').count(), 0);
        assert.ok(consoleLines.some((line) => line.type === 'error' && line.text.startsWith('Unhandled render error:')));
        await page.screenshot({ path: `${repoRoot}/test-artifacts/browser-error-screen-${locale}.png` });

        await Promise.all([page.waitForEvent('load'), screen.getByRole('button', { name: texts.reload }).click()]);
        await page.locator('[data-slot="error-screen"]').waitFor();
      } finally {
        await context.close();
      }
    });
  }
});

test('main window screenshot', async () => {
  const { page, context } = await openPage();
  try {
    await page.locator('[data-window="main"]').waitFor();
    await page.screenshot({ path: `${repoRoot}/test-artifacts/browser-main-window.png` });
  } finally {
    await context.close();
  }
});
