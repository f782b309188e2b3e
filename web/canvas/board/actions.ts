import * as Y from 'yjs';
import { buildFormCard, newCanvasCard, type CanvasDocument, type CanvasNode, type CanvasPoint, type CanvasShape, type CanvasSide } from '../../app/canvas/format';
import { groupMembers, strokesNear } from '../../app/canvas/geometry';
import {
  addCanvasEdge,
  addCanvasNode,
  copyCanvasSelection,
  deleteCanvasEdge,
  deleteCanvasNode,
  duplicateCanvasNode,
  isLiveCanvasNode,
  moveCanvasNode,
  pasteCanvasSelection,
  patchCanvasNode,
} from '../model';
import { PASTE_OFFSET } from './rules';

export type CanvasAddForm = 'note' | 'sticky' | 'shape' | 'file' | 'link' | 'group';

/** Adds a card of a form centred on a board point; returns its id. */
export function addCard(doc: Y.Doc, form: CanvasAddForm, at: CanvasPoint, id: string): string {
  const card = form === 'sticky' || form === 'shape' ? buildFormCard(form, { id, at }) : newCanvasCard(form, id, at);
  addCanvasNode(doc, card);
  return id;
}

/** Adds a drawing of a stroke (board points); null when it has fewer than two points. */
export function commitStroke(doc: Y.Doc, points: readonly CanvasPoint[], color: string | null, id: string): string | null {
  if (points.length < 2) return null;
  const flat = points.flatMap((p) => [p.x, p.y]);
  addCanvasNode(doc, buildFormCard('draw', { id, points: flat, ...(color ? { color } : {}) }));
  return id;
}

/** Deletes every live drawing within reach of a board point in one transaction; the ids deleted. */
export function eraseAt(doc: Y.Doc, nodes: readonly CanvasNode[], point: CanvasPoint, radius: number): string[] {
  const hits = strokesNear(nodes, point, radius).filter((node) => isLiveCanvasNode(doc, node.id));
  if (hits.length === 0) return [];
  doc.transact(() => {
    for (const node of hits) deleteCanvasNode(doc, node.id);
  });
  return hits.map((node) => node.id);
}

/** Adds a connection between two different cards; null for a card connected to itself. */
export function connectCards(
  doc: Y.Doc,
  link: { from: string; to: string; fromSide?: CanvasSide | null; toSide?: CanvasSide | null },
  id: string,
): string | null {
  if (link.from === link.to) return null;
  addCanvasEdge(doc, {
    id,
    fromNode: link.from,
    toNode: link.to,
    ...(link.fromSide ? { fromSide: link.fromSide } : {}),
    ...(link.toSide ? { toSide: link.toSide } : {}),
  });
  return id;
}

/** Deletes the live cards among the ids in one transaction. */
export function removeCards(doc: Y.Doc, ids: readonly string[]): void {
  doc.transact(() => {
    for (const id of ids) if (isLiveCanvasNode(doc, id)) deleteCanvasNode(doc, id);
  });
}

export function removeConnection(doc: Y.Doc, id: string): void {
  deleteCanvasEdge(doc, id);
}

/** Copies cards (and their inner connections) and pastes them at the paste offset; the new ids. */
export function duplicateMany(doc: Y.Doc, ids: readonly string[], newId: () => string): string[] {
  return pasteCanvasSelection(doc, copyCanvasSelection(doc, ids), PASTE_OFFSET, newId);
}

export function duplicateOne(doc: Y.Doc, id: string, newId: string): string {
  duplicateCanvasNode(doc, id, newId, PASTE_OFFSET);
  return newId;
}

/** Sets the shape of a shape card; nothing for another card. */
export function setShape(doc: Y.Doc, node: CanvasNode | undefined, shape: CanvasShape): void {
  if (!node || node.type !== 'text' || node.kind !== 'shape') return;
  patchCanvasNode(doc, node.id, { shape });
}

/**
 * The cards that move with a moved card: for a drag, every selected card when
 * the card is selected; for a nudge, the other multi-selected cards when it is
 * among them. Groups among the moving cards bring the cards wholly inside them.
 * The card itself comes first and nothing is listed twice.
 */
export function movingCards(
  nodes: readonly CanvasNode[],
  cardId: string,
  selection: { selected: readonly string[]; multi: boolean; multiIds: readonly string[] },
  reason: 'drag' | 'nudge',
): CanvasNode[] {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const card = byId.get(cardId);
  if (!card) return [];
  let ids: string[] = [cardId];
  if (reason === 'drag' && selection.selected.includes(cardId)) ids = [cardId, ...selection.selected];
  if (reason === 'nudge' && selection.multi && selection.multiIds.includes(cardId)) ids = [cardId, ...selection.multiIds];
  const seen = new Set<string>();
  const out: CanvasNode[] = [];
  const push = (node: CanvasNode | undefined) => {
    if (!node || seen.has(node.id)) return;
    seen.add(node.id);
    out.push(node);
  };
  for (const id of ids) push(byId.get(id));
  for (const node of [...out]) {
    if (node.type === 'group') for (const member of groupMembers(node, nodes)) push(member);
  }
  return out;
}

/** Moves cards by a delta in one transaction, skipping deleted ones. */
export function nudgeCards(doc: Y.Doc, cards: readonly CanvasNode[], dx: number, dy: number): void {
  doc.transact(() => {
    for (const card of cards) {
      if (isLiveCanvasNode(doc, card.id)) moveCanvasNode(doc, card.id, { x: card.x + dx, y: card.y + dy });
    }
  });
}

/**
 * Writes the end positions of a drag in one transaction, rounded; a card that
 * is missing, deleted or lands on no safe integer is skipped. Nothing is
 * written when the dragged card itself was deleted meanwhile.
 */
export function commitDragPositions(doc: Y.Doc, draggedId: string, positions: ReadonlyMap<string, CanvasPoint>): boolean {
  if (!isLiveCanvasNode(doc, draggedId)) return false;
  doc.transact(() => {
    for (const [id, position] of positions) {
      const x = Math.round(position.x);
      const y = Math.round(position.y);
      if (!Number.isSafeInteger(x) || !Number.isSafeInteger(y) || !isLiveCanvasNode(doc, id)) continue;
      moveCanvasNode(doc, id, { x, y });
    }
  });
  return true;
}

/** Writes the transient sizes of a resize in one transaction, skipping deleted cards. */
export function commitSizes(doc: Y.Doc, sizes: ReadonlyMap<string, { width: number; height: number }>): void {
  if (sizes.size === 0) return;
  doc.transact(() => {
    for (const [id, size] of sizes) {
      if (isLiveCanvasNode(doc, id)) patchCanvasNode(doc, id, { width: size.width, height: size.height });
    }
  });
}

/** The cards of a document as a lookup. */
export function cardsById(document: Pick<CanvasDocument, 'nodes'>): Map<string, CanvasNode> {
  return new Map(document.nodes.map((node) => [node.id, node]));
}
