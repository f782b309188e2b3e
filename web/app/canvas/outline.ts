import { canvasCardLabel, type CanvasDocument } from './format';

/** One card of a canvas's outline: its id and the label people know it by. */
export interface CanvasOutlineEntry {
  id: string;
  label: string;
}

/** Every card of a canvas in document order, each labelled by `canvasCardLabel` with its id as the fallback. */
export function canvasOutline(document: Pick<CanvasDocument, 'nodes'>): CanvasOutlineEntry[] {
  return document.nodes.map((node) => ({ id: node.id, label: canvasCardLabel(node, node.id) }));
}
