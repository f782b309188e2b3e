// Build settings of the git hosting providers and the addresses their flows return to.
import { supabaseConfig } from '../cloud/config';

export type ProviderId = 'github' | 'gitlab' | 'bitbucket';

export interface ProviderAppConfig {
  githubAppSlug: string;
  gitlabClientId: string;
  gitlabBaseUrl: string;
  bitbucketClientId: string;
  /** The product's public web origin, where the return pages live ("" when not set). */
  publicWebOrigin: string;
}

export const DEFAULT_GITHUB_APP_SLUG = 'vexlor-prod';

export const PROVIDER_NAMES: Record<ProviderId, string> = { github: 'GitHub', gitlab: 'GitLab', bitbucket: 'Bitbucket' };

/** The scheme under which the desktop shell serves the front end (`vexlor-app://localhost`). */
export const DESKTOP_PROTOCOL = 'vexlor-app:';

export const CONNECT_CALLBACK_PATH = '/connect/callback';
export const INSTALLATIONS_CALLBACK_PATH = '/github/installations/callback';

export const GITHUB_NEW_ORGANIZATION_URL = 'https://github.com/account/organizations/new';

type Env = Record<string, string | boolean | undefined>;

const setting = (env: Env, name: string): string => {
  const value = env[name];
  return typeof value === 'string' ? value.trim() : '';
};

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Without a public web origin, a build against a loopback cloud (the local cloud, which serves the
 * return pages itself) uses the cloud's origin; any other build has none.
 */
function fallbackWebOrigin(cloudUrl: string): string {
  try {
    const url = new URL(cloudUrl);
    return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname) ? url.origin : '';
  } catch {
    return '';
  }
}

/** The provider settings of a build (`import.meta.env` and the cloud address by default). */
export function readProviderAppConfig(env: Env = import.meta.env as Env, cloudUrl: string = supabaseConfig().url): ProviderAppConfig {
  return {
    githubAppSlug: typeof env.NEXT_PUBLIC_GITHUB_APP_SLUG === 'string' ? env.NEXT_PUBLIC_GITHUB_APP_SLUG : DEFAULT_GITHUB_APP_SLUG,
    gitlabClientId: setting(env, 'NEXT_PUBLIC_GITLAB_CLIENT_ID'),
    gitlabBaseUrl: setting(env, 'NEXT_PUBLIC_GITLAB_BASE_URL'),
    bitbucketClientId: setting(env, 'NEXT_PUBLIC_BITBUCKET_CLIENT_ID'),
    publicWebOrigin: setting(env, 'NEXT_PUBLIC_WEB_ORIGIN') || fallbackWebOrigin(cloudUrl),
  };
}

export const providerAppConfig: ProviderAppConfig = Object.freeze(readProviderAppConfig());

/** Whether an App slug can name a GitHub App: letters, digits and "-" once trimmed. */
export function isUsableGithubSlug(slug: string): boolean {
  return /^[A-Za-z0-9-]+$/.test(slug.trim());
}

/** The providers this build can connect, in the order GitHub, GitLab, Bitbucket. */
export function offeredProviders(config: ProviderAppConfig = providerAppConfig): ProviderId[] {
  const offered: ProviderId[] = [];
  if (isUsableGithubSlug(config.githubAppSlug)) offered.push('github');
  if (config.gitlabClientId.trim()) offered.push('gitlab');
  if (config.bitbucketClientId.trim()) offered.push('bitbucket');
  return offered;
}

/** The GitHub App's page for installing it on another account; null without a usable slug. */
export function githubInstallUrl(config: ProviderAppConfig = providerAppConfig): string | null {
  const slug = config.githubAppSlug.trim();
  return isUsableGithubSlug(slug) ? `https://github.com/apps/${slug}/installations/new` : null;
}

export interface WindowLocation {
  protocol: string;
  hostname: string;
  origin: string;
}

function currentLocation(): WindowLocation | null {
  return typeof window === 'undefined' ? null : window.location;
}

/**
 * The return address of the provider flows: the window's origin when it is a web origin (the desktop
 * shell's is not), else the public web origin; trailing "/" removed, "/connect/callback"
 * appended. Null when neither exists.
 */
export function redirectUri(
  location: WindowLocation | null = currentLocation(),
  config: ProviderAppConfig = providerAppConfig,
): string | null {
  // The desktop shell's own origin is no web address (a provider cannot return to it).
  const web = !!location && location.protocol !== DESKTOP_PROTOCOL && (location.protocol === 'http:' || location.protocol === 'https:');
  const origin = (web && location ? location.origin : config.publicWebOrigin).replace(/\/+$/, '');
  return origin ? `${origin}${CONNECT_CALLBACK_PATH}` : null;
}

/** The GitHub installation return address: the same, ending in "/github/installations/callback". */
export function installationRedirectUri(
  location: WindowLocation | null = currentLocation(),
  config: ProviderAppConfig = providerAppConfig,
): string | null {
  const base = redirectUri(location, config);
  return base === null ? null : base.slice(0, -CONNECT_CALLBACK_PATH.length) + INSTALLATIONS_CALLBACK_PATH;
}
