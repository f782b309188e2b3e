// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { extensions, registerAreas, resetExtensionsForTests, sealExtensions, type AppRegistry } from './registry';

afterEach(resetExtensionsForTests);

const area = (name: string, register: (app: AppRegistry) => void) => ({ name, register });
const Page = () => null;

describe('extension registry', () => {
  it.each<[string, (app: AppRegistry) => void, string]>([
    ['a page', (app) => app.page('docs', Page), 'b: page "docs" is already registered'],
    ['the drawer', (app) => app.drawer(Page), 'b: drawer is already registered'],
    ['an effect id', (app) => app.effect('sync', Page), 'b: effect "sync" is already registered'],
    ['a badge', (app) => app.badges({ myWork: () => 1 }), 'b: badge "myWork" is already registered'],
    ['a share kind', (app) => app.shareTarget('issue', async () => null), 'b: share target "issue" is already registered'],
    ['an add action', (app) => app.addAction('newSprint', Page), 'b: add action "newSprint" is already registered'],
    ['the chat realtime hook', (app) => app.chatRealtime(() => {}), 'b: chatRealtime is already registered'],
  ])('refuses %s claimed by two areas, naming the second', (_what, claim, message) => {
    expect(() => registerAreas([area('a', claim), area('b', claim)])).toThrow(message);
  });

  it('keeps list slots in registration order and quick-open sources by their order', () => {
    registerAreas([
      area('a', (app) => {
        app.effect('one', Page);
        app.quickOpenSource({ id: 'docs', order: 50, useItems: () => [] });
      }),
      area('b', (app) => {
        app.effect('two', Page);
        app.quickOpenSource({ id: 'channels', order: 10, useItems: () => [] });
      }),
    ]);
    expect(extensions().effects.map((entry) => entry.id)).toEqual(['one', 'two']);
    expect(extensions().quickOpenSources.map((source) => source.id)).toEqual(['channels', 'docs']);
  });

  it('takes no registration once the first window has rendered', () => {
    sealExtensions();
    expect(() => registerAreas([area('late', (app) => app.page('board', Page))])).toThrow('late: the registry is sealed');
    expect(extensions().pages.board).toBeUndefined();
  });
});
