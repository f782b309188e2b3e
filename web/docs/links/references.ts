// The work items, code and planning entries a document is linked to through
// the project's entity links, their short labels and where each leads.

import {
  describeEntityLink,
  docGraphReferences,
  docLinkNodes,
  EMPTY_LINK_CONTEXT,
  ENTITY_KINDS,
  entityLinkTarget,
  isEntityKind,
  parseEntityKey,
  splitScopedRef,
  type EntityKind,
  type EntityLink,
  type EntityLinkContext,
} from '../../app/work/links';

export { ENTITY_KINDS, isEntityKind, type EntityKind };

export type EntityLinkRecord = EntityLink;

export { splitScopedRef };

/** The lists the labels and targets are looked up in; lists not loaded yet are empty. */
export type ReferenceLookups = EntityLinkContext;

export const EMPTY_LOOKUPS: ReferenceLookups = EMPTY_LINK_CONTEXT;

/** The short label of a ref (documents aside), or null when it cannot be found in the lookups. */
export function referenceLabel(kind: string, ref: string, lookups: ReferenceLookups): string | null {
  if (kind === 'document') return null;
  return describeEntityLink(kind, ref, lookups)?.short ?? null;
}

export interface ReferenceNode {
  id: string;
  label: string;
  kind: EntityKind;
}

/** The non-document entities linked to one document, each once. */
export function docReferences(links: readonly EntityLinkRecord[], docPath: string, lookups: ReferenceLookups): ReferenceNode[] {
  return docLinkNodes(links, docPath, lookups);
}

export interface DocReference {
  docPath: string;
  node: ReferenceNode;
}

/** The references of every listed document, each document-node pair once. */
export function allDocReferences(docs: readonly { path: string }[], links: readonly EntityLinkRecord[], lookups: ReferenceLookups): DocReference[] {
  return docGraphReferences(docs, links, lookups);
}

export type ReferenceTarget =
  | { type: 'document'; path: string }
  | { type: 'route'; to: string }
  | { type: 'external'; url: string };

/** Where a reference leads, or null for kinds that lead nowhere (and for unknown issues). */
export function referenceTarget(kind: string, ref: string, lookups: ReferenceLookups): ReferenceTarget | null {
  const target = entityLinkTarget(kind, ref, lookups);
  if (!target) return null;
  return target.type === 'document' ? { type: 'document', path: target.path } : target;
}

/** A graph node id read as a reference: a known kind, ":", and a ref. */
export function parseReferenceNodeId(id: string): { kind: EntityKind; ref: string } | null {
  return parseEntityKey(id);
}

/** Opens an outside address in a new window without opener or referrer. */
export function openExternal(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}
