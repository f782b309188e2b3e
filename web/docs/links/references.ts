// The work items, code and planning entries a document is linked to through
// the project's entity links, their short labels and where each leads.

export const ENTITY_KINDS = ['document', 'issue', 'pull_request', 'branch', 'commit', 'code', 'milestone', 'sprint', 'release'] as const;
export type EntityKind = (typeof ENTITY_KINDS)[number];

export const isEntityKind = (kind: string): kind is EntityKind => (ENTITY_KINDS as readonly string[]).includes(kind);

export interface EntityLinkRecord {
  sourceKind: string;
  sourceRef: string;
  targetKind: string;
  targetRef: string;
  origin: string | null;
}

/** A repository-scoped ref split at its first ":" (which must be neither first nor last). */
export function splitScopedRef(ref: string): { repositoryId: string; value: string } | null {
  const colon = ref.indexOf(':');
  if (colon <= 0 || colon === ref.length - 1) return null;
  return { repositoryId: ref.slice(0, colon), value: ref.slice(colon + 1) };
}

/** The lists the labels and targets are looked up in; lists not loaded yet are empty. */
export interface ReferenceLookups {
  issues: readonly { issueId: string; number: number | null }[];
  pullRequests: readonly { id: string; number: number }[];
  milestones: readonly { id: string; title: string }[];
  sprints: readonly { id: string; name: string }[];
  releases: readonly { id: string; tagName: string | null; name: string | null }[];
  repos: readonly { id: string; name: string; defaultBranch?: string | null }[];
  /** The workspace's organisation address on GitHub, e.g. https://github.com/acme; null when unknown. */
  githubOrgUrl: string | null;
}

export const EMPTY_LOOKUPS: ReferenceLookups = {
  issues: [],
  pullRequests: [],
  milestones: [],
  sprints: [],
  releases: [],
  repos: [],
  githubOrgUrl: null,
};

/** The short label of a ref, or null when it cannot be found in the lookups. */
export function referenceLabel(kind: string, ref: string, lookups: ReferenceLookups): string | null {
  switch (kind) {
    case 'issue': {
      const issue = lookups.issues.find((i) => i.issueId === ref);
      return issue && issue.number !== null ? `#${issue.number}` : null;
    }
    case 'pull_request': {
      const pr = lookups.pullRequests.find((p) => p.id === ref);
      return pr ? `#${pr.number}` : null;
    }
    case 'code': {
      const scoped = splitScopedRef(ref);
      if (!scoped) return null;
      const hash = scoped.value.indexOf('#');
      const file = hash < 0 ? scoped.value : scoped.value.slice(0, hash);
      const name = file.slice(file.lastIndexOf('/') + 1);
      return hash < 0 ? name : `${name}${scoped.value.slice(hash)}`;
    }
    case 'branch':
      return splitScopedRef(ref)?.value ?? null;
    case 'commit': {
      const scoped = splitScopedRef(ref);
      return scoped ? scoped.value.slice(0, 7) : null;
    }
    case 'milestone':
      return lookups.milestones.find((m) => m.id === ref)?.title ?? null;
    case 'sprint':
      return lookups.sprints.find((s) => s.id === ref)?.name ?? null;
    case 'release': {
      const release = lookups.releases.find((r) => r.id === ref);
      if (!release) return null;
      return release.tagName || release.name || null;
    }
    default:
      return null;
  }
}

export interface ReferenceNode {
  id: string;
  label: string;
  kind: EntityKind;
}

function docSide(kind: string, ref: string): string | null {
  if (kind !== 'document') return null;
  return splitScopedRef(ref)?.value ?? null;
}

function referencesOf(links: readonly EntityLinkRecord[], docPath: string, lookups: ReferenceLookups, push: (node: ReferenceNode) => void): void {
  for (const link of links) {
    let other: [string, string] | null = null;
    if (docSide(link.sourceKind, link.sourceRef) === docPath && link.targetKind !== 'document') other = [link.targetKind, link.targetRef];
    else if (docSide(link.targetKind, link.targetRef) === docPath && link.sourceKind !== 'document') other = [link.sourceKind, link.sourceRef];
    if (!other || !isEntityKind(other[0])) continue;
    const label = referenceLabel(other[0], other[1], lookups);
    if (label === null) continue;
    push({ id: `${other[0]}:${other[1]}`, label, kind: other[0] });
  }
}

/** The non-document entities linked to one document, each once. */
export function docReferences(links: readonly EntityLinkRecord[], docPath: string, lookups: ReferenceLookups): ReferenceNode[] {
  const nodes: ReferenceNode[] = [];
  const seen = new Set<string>();
  referencesOf(links, docPath, lookups, (node) => {
    if (seen.has(node.id)) return;
    seen.add(node.id);
    nodes.push(node);
  });
  return nodes;
}

export interface DocReference {
  docPath: string;
  node: ReferenceNode;
}

/** The references of every listed document, each document-node pair once. */
export function allDocReferences(docs: readonly { path: string }[], links: readonly EntityLinkRecord[], lookups: ReferenceLookups): DocReference[] {
  const pairs: DocReference[] = [];
  const seen = new Set<string>();
  for (const doc of docs) {
    referencesOf(links, doc.path, lookups, (node) => {
      const key = `${doc.path}->${node.id}`;
      if (seen.has(key)) return;
      seen.add(key);
      pairs.push({ docPath: doc.path, node });
    });
  }
  return pairs;
}

export type ReferenceTarget =
  | { type: 'document'; path: string }
  | { type: 'route'; to: string }
  | { type: 'external'; url: string };

function githubView(ref: string, lookups: ReferenceLookups, view: (repo: { name: string; branch: string }, value: string) => string): ReferenceTarget | null {
  const scoped = splitScopedRef(ref);
  if (!scoped || !lookups.githubOrgUrl) return null;
  const repo = lookups.repos.find((r) => r.id === scoped.repositoryId);
  if (!repo) return null;
  const base = lookups.githubOrgUrl.replace(/\/+$/, '');
  return { type: 'external', url: `${base}/${view({ name: repo.name, branch: repo.defaultBranch || 'main' }, scoped.value)}` };
}

const encodePath = (path: string) => path.split('/').map(encodeURIComponent).join('/');

/** Where a reference leads, or null for kinds that lead nowhere. */
export function referenceTarget(kind: string, ref: string, lookups: ReferenceLookups): ReferenceTarget | null {
  switch (kind) {
    case 'document': {
      const scoped = splitScopedRef(ref);
      return scoped ? { type: 'document', path: scoped.value } : null;
    }
    case 'issue':
      return { type: 'route', to: `/issues/${ref}` };
    case 'milestone':
      return { type: 'route', to: '/roadmap' };
    case 'sprint':
      return { type: 'route', to: '/sprints' };
    case 'code':
      return githubView(ref, lookups, (repo, value) => {
        const hash = value.indexOf('#');
        const file = hash < 0 ? value : value.slice(0, hash);
        const fragment = hash < 0 ? '' : value.slice(hash);
        return `${encodeURIComponent(repo.name)}/blob/${encodePath(repo.branch)}/${encodePath(file)}${fragment}`;
      });
    case 'branch':
      return githubView(ref, lookups, (repo, value) => `${encodeURIComponent(repo.name)}/tree/${encodePath(value)}`);
    case 'commit':
      return githubView(ref, lookups, (repo, value) => `${encodeURIComponent(repo.name)}/commit/${encodeURIComponent(value)}`);
    default:
      return null;
  }
}

/** A graph node id read as a reference: a known kind, ":", and a ref. */
export function parseReferenceNodeId(id: string): { kind: EntityKind; ref: string } | null {
  const colon = id.indexOf(':');
  if (colon <= 0) return null;
  const kind = id.slice(0, colon);
  return isEntityKind(kind) ? { kind, ref: id.slice(colon + 1) } : null;
}

/** Opens an outside address in a new window without opener or referrer. */
export function openExternal(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}
