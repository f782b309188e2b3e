// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_GITHUB_APP_SLUG,
  githubInstallUrl,
  installationRedirectUri,
  offeredProviders,
  readProviderAppConfig,
  redirectUri,
  type ProviderAppConfig,
} from './config';

const config = (overrides: Partial<ProviderAppConfig> = {}): ProviderAppConfig => ({
  githubAppSlug: DEFAULT_GITHUB_APP_SLUG,
  gitlabClientId: '',
  gitlabBaseUrl: '',
  bitbucketClientId: '',
  publicWebOrigin: '',
  ...overrides,
});

const at = (href: string) => {
  const url = new URL(href);
  return { protocol: url.protocol, hostname: url.hostname, origin: url.origin };
};

describe('provider build settings', () => {
  it('reads the build settings, with the App slug defaulting to the product App', () => {
    expect(readProviderAppConfig({}, 'https://cloud.vexlor.example')).toEqual(config());
    expect(
      readProviderAppConfig({
        NEXT_PUBLIC_GITHUB_APP_SLUG: '',
        NEXT_PUBLIC_GITLAB_CLIENT_ID: ' gl-id ',
        NEXT_PUBLIC_GITLAB_BASE_URL: 'https://gitlab.example',
        NEXT_PUBLIC_BITBUCKET_CLIENT_ID: 'bb',
        NEXT_PUBLIC_WEB_ORIGIN: 'https://app.vexlor.example',
      }, 'http://127.0.0.1:54321'),
    ).toEqual(config({ githubAppSlug: '', gitlabClientId: 'gl-id', gitlabBaseUrl: 'https://gitlab.example', bitbucketClientId: 'bb', publicWebOrigin: 'https://app.vexlor.example' }));
  });

  it.each([
    ['the local cloud', 'http://127.0.0.1:54321', 'http://127.0.0.1:54321'],
    ['a cloud on localhost', 'http://localhost:9000/base', 'http://localhost:9000'],
    ['a hosted cloud', 'https://project.cloud.example', ''],
    ['a cloud on a loopback name over https', 'https://127.0.0.1:54321', ''],
  ])('without a web origin setting, a build against %s returns to %j', (_, cloudUrl, expected) => {
    expect(readProviderAppConfig({}, cloudUrl).publicWebOrigin).toBe(expected);
  });

  it.each([
    ['only the default slug', {}, ['github']],
    ['every provider', { gitlabClientId: 'a', bitbucketClientId: 'b' }, ['github', 'gitlab', 'bitbucket']],
    ['a slug with spaces around it', { githubAppSlug: '  my-app ' }, ['github']],
    ['an empty slug', { githubAppSlug: '', gitlabClientId: 'a' }, ['gitlab']],
    ['a slug with a slash', { githubAppSlug: 'apps/evil', bitbucketClientId: 'b' }, ['bitbucket']],
    ['a slug of underscores', { githubAppSlug: 'my_app' }, []],
    ['blank client ids', { gitlabClientId: '   ', bitbucketClientId: '\t' }, ['github']],
  ] as const)('offers %s', (_, overrides, expected) => {
    expect(offeredProviders(config(overrides))).toEqual(expected);
  });

  it('links the App installation page only for a usable slug', () => {
    expect(githubInstallUrl(config())).toBe('https://github.com/apps/vexlor-prod/installations/new');
    expect(githubInstallUrl(config({ githubAppSlug: 'x?y' }))).toBeNull();
  });
});

describe('return addresses', () => {
  const web = 'https://app.vexlor.example/';
  it.each([
    ['a web page', at('https://vexlor.example/issues'), '', 'https://vexlor.example/connect/callback'],
    ['a loopback page', at('http://127.0.0.1:4173/'), web, 'http://127.0.0.1:4173/connect/callback'],
    ['the desktop shell', { protocol: 'vexlor-app:', hostname: 'localhost', origin: 'vexlor-app://localhost' }, web, 'https://app.vexlor.example/connect/callback'],
    ['the desktop shell, origin with several slashes', { protocol: 'vexlor-app:', hostname: 'localhost', origin: 'null' }, 'https://w.example//', 'https://w.example/connect/callback'],
    ['a file page', at('file:///tmp/index.html'), web, 'https://app.vexlor.example/connect/callback'],
    ['the desktop shell without a public origin', { protocol: 'vexlor-app:', hostname: 'localhost', origin: 'null' }, '', null],
    ['no window', null, web, 'https://app.vexlor.example/connect/callback'],
  ] as const)('from %s', (_, location, publicWebOrigin, expected) => {
    const settings = config({ publicWebOrigin });
    expect(redirectUri(location, settings)).toBe(expected);
    expect(installationRedirectUri(location, settings)).toBe(expected && expected.replace('/connect/callback', '/github/installations/callback'));
  });
});
