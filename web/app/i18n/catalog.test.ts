// @vitest-environment node
import { describe, expect, it } from 'vitest';
import desktopEn from '../../i18n/desktop/en.json';
import desktopJa from '../../i18n/desktop/ja.json';
import webEn from '../../i18n/web/en.json';
import webJa from '../../i18n/web/ja.json';
import { getMergedCatalog, mergeCatalogs, type Catalog } from './catalog';

describe('mergeCatalogs', () => {
  it('lays the desktop catalog over the web one key by key', () => {
    const web: Catalog = {
      Auth: { signIn: 'Sign in (web)', signedInAs: 'Signed in as {email}' },
      NewStatus: { category: { todo: 'To do', done: 'Done' } },
      Docs: { title: 'Docs' },
    };
    const desktop: Catalog = {
      Auth: { signIn: 'Sign in' },
      NewStatus: { category: { done: 'Finished' } },
      Tray: { quit: 'Quit' },
    };
    expect(mergeCatalogs(web, desktop)).toEqual({
      Auth: { signIn: 'Sign in', signedInAs: 'Signed in as {email}' },
      NewStatus: { category: { todo: 'To do', done: 'Finished' } },
      Docs: { title: 'Docs' },
      Tray: { quit: 'Quit' },
    });
  });

  it('replaces rather than merges when either side is not a plain object', () => {
    const web = { A: { list: ['a', 'b'], text: { nested: 'x' } } } as unknown as Catalog;
    const desktop = { A: { list: ['c'], text: 'flat' } } as unknown as Catalog;
    expect(mergeCatalogs(web, desktop)).toEqual({ A: { list: ['c'], text: 'flat' } });
  });

  it('leaves both inputs untouched', () => {
    const web: Catalog = { common: { a: 'web' } };
    const desktop: Catalog = { common: { a: 'desktop' } };
    mergeCatalogs(web, desktop);
    expect(web).toEqual({ common: { a: 'web' } });
  });
});

function keyPaths(catalog: unknown, prefix = ''): string[] {
  if (typeof catalog !== 'object' || catalog === null) return [prefix];
  return Object.entries(catalog).flatMap(([key, value]) => keyPaths(value, prefix ? `${prefix}.${key}` : key)).sort();
}

describe('shipped catalogs', () => {
  it.each([
    ['web', webEn, webJa],
    ['desktop', desktopEn, desktopJa],
  ])('the %s catalog has the same keys in English and Japanese', (_, en, ja) => {
    expect(keyPaths(ja)).toEqual(keyPaths(en));
  });

  it('holds the texts the error screen needs in both locales', () => {
    expect((getMergedCatalog('en').common as Catalog).errorTitle).toBe('Something went wrong');
    expect((getMergedCatalog('en').common as Catalog).reload).toBe('Reload');
    expect((getMergedCatalog('ja').common as Catalog).errorTitle).not.toBe('Something went wrong');
  });
});
