// The links the cloud records between the things of a project (documents, issues, pull requests,
// branches, commits, code locations, milestones, sprints and releases): their references and keys,
// the entities linked to one entity, how each is described and where it opens. The issue page and
// the documents area both read links through these helpers; the client never writes links.
import { docsRoute, stripDocsPrefix } from '../docs/paths';

export const ENTITY_KINDS = ['document', 'issue', 'pull_request', 'branch', 'commit', 'code', 'milestone', 'sprint', 'release'] as const;
export type EntityKind = (typeof ENTITY_KINDS)[number];

export const isEntityKind = (kind: string): kind is EntityKind => (ENTITY_KINDS as readonly string[]).includes(kind);

export interface EntityLink {
  sourceKind: string;
  sourceRef: string;
  targetKind: string;
  targetRef: string;
  origin: string | null;
}

export interface EntityLinkRowShape {
  source_kind: string;
  source_ref: string;
  target_kind: string;
  target_ref: string;
  origin: string | null;
}

export function entityLinkFromRow(row: EntityLinkRowShape): EntityLink {
  return { sourceKind: row.source_kind, sourceRef: row.source_ref, targetKind: row.target_kind, targetRef: row.target_ref, origin: row.origin };
}

// ---- references and keys ----

/**
 * A repository-scoped reference ("{repository id}:{value}") split at its first ":" after the first
 * character; null when there is none or nothing follows it.
 */
export function splitScopedRef(ref: string): { repositoryId: string; value: string } | null {
  const colon = ref.indexOf(':', 1);
  if (colon < 0 || colon === ref.length - 1) return null;
  return { repositoryId: ref.slice(0, colon), value: ref.slice(colon + 1) };
}

const LINE_FRAGMENT = /^L\d+(?:-L?\d+)?$/;

export interface CodeRef {
  repositoryId: string;
  path: string;
  /** The line fragment without "#", e.g. "L10-L20"; null when the reference has none. */
  fragment: string | null;
}

/**
 * A `code` reference: the part after the last "#" is the line fragment only when that "#" is not the
 * first character of the path part and the part has the form "L10", "L10-20" or "L10-L20"; otherwise
 * it belongs to the path.
 */
export function parseCodeRef(ref: string): CodeRef | null {
  const scoped = splitScopedRef(ref);
  if (!scoped) return null;
  const { repositoryId, value } = scoped;
  const hash = value.lastIndexOf('#');
  if (hash > 0 && LINE_FRAGMENT.test(value.slice(hash + 1))) {
    return { repositoryId, path: value.slice(0, hash), fragment: value.slice(hash + 1) };
  }
  return { repositoryId, path: value, fragment: null };
}

/** The kind, ":" and the reference. */
export const entityKey = (kind: string, ref: string): string => `${kind}:${ref}`;

/** A key read back: a known kind and a non-empty reference, else null. */
export function parseEntityKey(key: string): { kind: EntityKind; ref: string } | null {
  const colon = key.indexOf(':');
  if (colon <= 0) return null;
  const kind = key.slice(0, colon);
  const ref = key.slice(colon + 1);
  return isEntityKind(kind) && ref !== '' ? { kind, ref } : null;
}

// ---- the entities linked to one entity ----

export type LinkDirection = 'outgoing' | 'incoming';

export interface LinkedEntity {
  kind: string;
  ref: string;
  key: string;
  direction: LinkDirection;
  origin: string | null;
}

/**
 * The entities linked to one entity: the target of each link it is the source of (outgoing), the
 * source of each link it is the target of (incoming); each entity once, the first link winning.
 */
export function linksOfEntity(links: readonly EntityLink[], kind: string, ref: string): LinkedEntity[] {
  const out: LinkedEntity[] = [];
  const seen = new Set<string>();
  const add = (otherKind: string, otherRef: string, direction: LinkDirection, origin: string | null) => {
    const key = entityKey(otherKind, otherRef);
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ kind: otherKind, ref: otherRef, key, direction, origin });
  };
  for (const link of links) {
    if (link.sourceKind === kind && link.sourceRef === ref) add(link.targetKind, link.targetRef, 'outgoing', link.origin);
    else if (link.targetKind === kind && link.targetRef === ref) add(link.sourceKind, link.sourceRef, 'incoming', link.origin);
  }
  return out;
}

// ---- descriptions and targets ----

/** What the descriptions and targets are looked up in; lists not loaded yet are empty. */
export interface EntityLinkContext {
  /** The project's documents, by path from the repository root (e.g. "docs/plan.md"). */
  documents: readonly { path: string; title?: string | null }[];
  issues: readonly { issueId: string; number: number | null; title: string }[];
  pullRequests: readonly { id: string; number: number; title: string }[];
  milestones: readonly { id: string; title: string }[];
  /** The project's open sprints. */
  sprints: readonly { id: string; name: string }[];
  releases: readonly { id: string; tagName: string | null; name: string | null }[];
  repos: readonly { id: string; name: string; defaultBranch?: string | null }[];
  /** GitHub's web address followed by the workspace's organisation, e.g. "https://github.com/acme"; null when unknown. */
  githubUrl: string | null;
}

export const EMPTY_LINK_CONTEXT: EntityLinkContext = {
  documents: [],
  issues: [],
  pullRequests: [],
  milestones: [],
  sprints: [],
  releases: [],
  repos: [],
  githubUrl: null,
};

export interface EntityDescription {
  label: string;
  short: string;
  mono: boolean;
}

const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const hasControl = (text: string) => [...text].some((char) => char.charCodeAt(0) < 0x20 || char.charCodeAt(0) === 0x7f);
const COMMIT_HASH = /^[0-9a-f]{1,64}$/i;

/** A branch name of a scoped reference, or null when it breaks the form of one. */
function branchOf(ref: string): { repositoryId: string; branch: string } | null {
  const scoped = splitScopedRef(ref);
  if (!scoped || hasControl(scoped.value) || /\s/.test(scoped.value)) return null;
  return { repositoryId: scoped.repositoryId, branch: scoped.value };
}

function commitOf(ref: string): { repositoryId: string; sha: string } | null {
  const scoped = splitScopedRef(ref);
  if (!scoped || !COMMIT_HASH.test(scoped.value)) return null;
  return { repositoryId: scoped.repositoryId, sha: scoped.value };
}

function codeOf(ref: string): CodeRef | null {
  const code = parseCodeRef(ref);
  if (!code || code.path === '' || hasControl(code.path)) return null;
  return code;
}

/** How a linked entity is shown, or null when it cannot be shown. */
export function describeEntityLink(kind: string, ref: string, context: EntityLinkContext): EntityDescription | null {
  switch (kind) {
    case 'document': {
      const scoped = splitScopedRef(ref);
      if (!scoped) return null;
      const path = scoped.value;
      const doc = context.documents.find((entry) => entry.path === path);
      const name = lastSegment(path);
      return { label: doc?.title || name, short: name.replace(/\.md$/i, ''), mono: false };
    }
    case 'issue': {
      const issue = context.issues.find((entry) => entry.issueId === ref);
      if (!issue || issue.number === null) return null;
      return { label: `#${issue.number} ${issue.title}`, short: `#${issue.number}`, mono: false };
    }
    case 'pull_request': {
      const pr = context.pullRequests.find((entry) => entry.id === ref);
      return pr ? { label: `#${pr.number} ${pr.title}`, short: `#${pr.number}`, mono: false } : null;
    }
    case 'code': {
      const code = codeOf(ref);
      if (!code) return null;
      const repo = context.repos.find((entry) => entry.id === code.repositoryId);
      const fragment = code.fragment ? `#${code.fragment}` : '';
      return { label: `${repo?.name ?? '?'}/${code.path}${fragment}`, short: `${lastSegment(code.path)}${fragment}`, mono: true };
    }
    case 'branch': {
      const branch = branchOf(ref);
      return branch ? { label: branch.branch, short: branch.branch, mono: true } : null;
    }
    case 'commit': {
      const commit = commitOf(ref);
      return commit ? { label: commit.sha.slice(0, 10), short: commit.sha.slice(0, 7), mono: true } : null;
    }
    case 'milestone': {
      const milestone = context.milestones.find((entry) => entry.id === ref);
      return milestone ? { label: milestone.title, short: milestone.title, mono: false } : null;
    }
    case 'sprint': {
      const sprint = context.sprints.find((entry) => entry.id === ref);
      return sprint ? { label: sprint.name, short: sprint.name, mono: false } : null;
    }
    case 'release': {
      const release = context.releases.find((entry) => entry.id === ref);
      const text = release ? release.tagName || release.name : null;
      return text ? { label: text, short: text, mono: false } : null;
    }
    default:
      return null;
  }
}

export type EntityLinkTarget =
  | { type: 'document'; path: string; route: string }
  | { type: 'route'; to: string }
  | { type: 'external'; url: string };

/** Only http and https addresses become live links. */
export function httpUrlOrNull(value: string | null | undefined): string | null {
  if (!value) return null;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

const encodePath = (path: string) => path.split('/').map(encodeURIComponent).join('/');

function githubTarget(context: EntityLinkContext, repositoryId: string, build: (repo: string, branch: string) => string): EntityLinkTarget | null {
  const base = httpUrlOrNull(context.githubUrl);
  if (!base) return null;
  const repo = context.repos.find((entry) => entry.id === repositoryId);
  if (!repo) return null;
  const url = httpUrlOrNull(`${base.replace(/\/+$/, '')}/${build(encodeURIComponent(repo.name), encodePath(repo.defaultBranch || 'main'))}`);
  return url ? { type: 'external', url } : null;
}

/** Where an entity opens: a document, an in-app route, an outside address, or nowhere. */
export function entityLinkTarget(kind: string, ref: string, context: EntityLinkContext): EntityLinkTarget | null {
  switch (kind) {
    case 'document': {
      const scoped = splitScopedRef(ref);
      return scoped ? { type: 'document', path: scoped.value, route: docsRoute(stripDocsPrefix(scoped.value)) } : null;
    }
    case 'issue':
      return context.issues.some((entry) => entry.issueId === ref) ? { type: 'route', to: `/issues/${encodeURIComponent(ref)}` } : null;
    case 'milestone':
      return { type: 'route', to: '/roadmap' };
    case 'sprint':
      return { type: 'route', to: '/sprints' };
    case 'code': {
      const code = codeOf(ref);
      if (!code) return null;
      const fragment = code.fragment ? `#${code.fragment}` : '';
      return githubTarget(context, code.repositoryId, (repo, branch) => `${repo}/blob/${branch}/${encodePath(code.path)}${fragment}`);
    }
    case 'branch': {
      const branch = branchOf(ref);
      return branch ? githubTarget(context, branch.repositoryId, (repo) => `${repo}/tree/${encodePath(branch.branch)}`) : null;
    }
    case 'commit': {
      const commit = commitOf(ref);
      return commit ? githubTarget(context, commit.repositoryId, (repo) => `${repo}/commit/${commit.sha}`) : null;
    }
    default:
      return null;
  }
}

// ---- documents ----

export interface LinkNode {
  /** The entity key. */
  id: string;
  label: string;
  kind: EntityKind;
}

/** The document path of a `document` side, or null. */
function documentPath(kind: string, ref: string): string | null {
  return kind === 'document' ? (splitScopedRef(ref)?.value ?? null) : null;
}

function nodeOf(kind: string, ref: string, context: EntityLinkContext): LinkNode | null {
  if (!isEntityKind(kind) || kind === 'document') return null;
  const description = describeEntityLink(kind, ref, context);
  return description ? { id: entityKey(kind, ref), label: description.short, kind } : null;
}

/** The entities other than documents linked to one document, each once, only those that can be described. */
export function docLinkNodes(links: readonly EntityLink[], docPath: string, context: EntityLinkContext): LinkNode[] {
  const nodes: LinkNode[] = [];
  const seen = new Set<string>();
  for (const link of links) {
    let node: LinkNode | null = null;
    if (documentPath(link.sourceKind, link.sourceRef) === docPath) node = nodeOf(link.targetKind, link.targetRef, context);
    else if (documentPath(link.targetKind, link.targetRef) === docPath) node = nodeOf(link.sourceKind, link.sourceRef, context);
    if (!node || seen.has(node.id)) continue;
    seen.add(node.id);
    nodes.push(node);
  }
  return nodes;
}

export interface DocGraphReference {
  docPath: string;
  node: LinkNode;
}

/**
 * The reference edges of the document graph: for each link with a listed document on one side
 * (the source tried first) and something other than a document on the other, an edge from the
 * document to that entity; each pair once, only entities that can be described.
 */
export function docGraphReferences(documents: readonly { path: string }[], links: readonly EntityLink[], context: EntityLinkContext): DocGraphReference[] {
  const listed = new Set(documents.map((doc) => doc.path));
  const edges: DocGraphReference[] = [];
  const seen = new Set<string>();
  for (const link of links) {
    const sourceDoc = documentPath(link.sourceKind, link.sourceRef);
    const targetDoc = documentPath(link.targetKind, link.targetRef);
    let docPath: string | null = null;
    let node: LinkNode | null = null;
    if (sourceDoc !== null && listed.has(sourceDoc) && targetDoc === null) {
      docPath = sourceDoc;
      node = nodeOf(link.targetKind, link.targetRef, context);
    } else if (targetDoc !== null && listed.has(targetDoc) && sourceDoc === null) {
      docPath = targetDoc;
      node = nodeOf(link.sourceKind, link.sourceRef, context);
    }
    if (docPath === null || !node) continue;
    const pair = `${docPath}\u0000${node.id}`;
    if (seen.has(pair)) continue;
    seen.add(pair);
    edges.push({ docPath, node });
  }
  return edges;
}
