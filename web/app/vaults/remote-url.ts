import type { LocalVault } from './records';

export interface RemoteRepo {
  owner: string;
  repo: string;
}

// Owner `[^/\s]+`, repo `[^/\s]+?`, an optional trailing "/"; tried in this order.
const PATTERNS = [
  /^https:\/\/[^/\s]+\/([^/\s]+)\/([^/\s]+?)\/?$/,
  /^[\w.-]+@[^:\s]+:([^/\s]+)\/([^/\s]+?)\/?$/,
  /^ssh:\/\/[^/\s]+\/([^/\s]+)\/([^/\s]+?)\/?$/,
];

/** Owner and repository of an HTTPS, scp-like or ssh:// remote address; null for anything else. */
export function parseRemoteUrl(url: string): RemoteRepo | null {
  const trimmed = url.trim();
  for (const pattern of PATTERNS) {
    const match = pattern.exec(trimmed);
    if (!match) continue;
    const repo = match[2].endsWith('.git') ? match[2].slice(0, -'.git'.length) : match[2];
    if (repo === '') return null;
    return { owner: match[1], repo };
  }
  return null;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function remoteOf(vault: LocalVault): RemoteRepo | null {
  return vault.remoteUrl ? parseRemoteUrl(vault.remoteUrl) : null;
}

/** The first vault whose remote is owner/repo (letter case ignored), whatever the vault is called. */
export function findVaultForRepo(vaults: readonly LocalVault[], owner: string, repo: string): LocalVault | null {
  for (const vault of vaults) {
    const remote = remoteOf(vault);
    if (remote && same(remote.owner, owner) && same(remote.repo, repo)) return vault;
  }
  return null;
}

/** The names of the other vaults whose remote has the same owner as the named one's, sorted. */
export function sameOwnerVaultNames(vaults: readonly LocalVault[], vaultName: string): string[] {
  const named = vaults.find((vault) => vault.name === vaultName);
  const owner = named ? remoteOf(named)?.owner : undefined;
  if (owner === undefined) return [];
  return vaults
    .filter((vault) => vault.name !== vaultName)
    .filter((vault) => {
      const remote = remoteOf(vault);
      return remote !== null && same(remote.owner, owner);
    })
    .map((vault) => vault.name)
    .sort((a, b) => a.localeCompare(b));
}
