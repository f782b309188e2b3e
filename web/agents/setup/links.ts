// Links to GitHub's web pages, and which git hosting providers a build is configured for.
import { GITHUB_NEW_ORGANIZATION_URL, isUsableGithubSlug, type ProviderAppConfig } from '../../app/providers/config';

const GITHUB_WEB = 'https://github.com';

/** The page that adds an Actions secret to a repository. */
export function githubNewSecretUrl(owner: string, repo: string): string {
  return `${GITHUB_WEB}/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}/settings/secrets/actions/new`;
}

/** The page that creates a GitHub organisation. */
export function githubNewOrganizationUrl(): string {
  return GITHUB_NEW_ORGANIZATION_URL;
}

/** Whether a GitHub App slug is usable: once trimmed, not empty and only ASCII letters, digits and "-". */
export function isValidAppSlug(slug: string | null | undefined): boolean {
  return typeof slug === 'string' && isUsableGithubSlug(slug);
}

/** The page that installs a GitHub App on another account; null without a valid slug. */
export function githubAppInstallUrl(slug: string | null | undefined): string | null {
  if (!isValidAppSlug(slug)) return null;
  return `${GITHUB_WEB}/apps/${slug!.trim()}/installations/new`;
}

export const GIT_PROVIDERS = ['github', 'gitlab', 'bitbucket'] as const;
export type GitProvider = (typeof GIT_PROVIDERS)[number];

export type GitProviderConfig = Pick<ProviderAppConfig, 'githubAppSlug' | 'gitlabClientId' | 'gitlabBaseUrl' | 'bitbucketClientId'>;

const blank = (value: string | null | undefined) => !value || !value.trim();

/** The providers a build can connect, in the order of `GIT_PROVIDERS`. */
export function enabledGitProviders(config: GitProviderConfig): GitProvider[] {
  const configured: Record<GitProvider, boolean> = {
    github: isValidAppSlug(config.githubAppSlug),
    gitlab: !blank(config.gitlabClientId),
    bitbucket: !blank(config.bitbucketClientId),
  };
  return GIT_PROVIDERS.filter((provider) => configured[provider]);
}

/** The first record whose `id` is not among `knownIds`, or undefined. */
export function firstNewItem<T extends { id: string }>(items: readonly T[], knownIds: Iterable<string>): T | undefined {
  const known = new Set(knownIds);
  return items.find((item) => !known.has(item.id));
}
