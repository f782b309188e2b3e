import * as Y from 'yjs';
import { canonicalJson, isPlainObject, setOwn, type CanvasDocument, type CanvasEdge, type CanvasNode } from '../app/canvas/format';
import { randomId } from '../app/ids/random-id';
import {
  ENDPOINTS_KEY,
  RANK_KEY,
  addCanvasEdge,
  addCanvasNode,
  canvasItemsFromRaw,
  canvasMaps,
  copyJson,
  rankOf,
  rawItem,
  readCanvas,
  readCanvasRaw,
  type CanvasMaps,
  type CanvasRaw,
} from './model';

/** Origin of edits that the desktop shell's own input sends into the canvas. */
export const NATIVE_CANVAS_INPUT = 'native-canvas-input';
export const UNDO_CONFLICT = 'Canvas undo conflict';
export const INVALID_RANK = 'Invalid canvas rank';

type AnyType = Y.AbstractType<any>;

/** id → {key: value} of the keys that differ; a missing key is held as undefined. */
type FieldChanges = Map<string, Record<string, unknown>>;

export interface CanvasSnapshot {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  ranks: Map<string, string>;
}

export type CanvasUndoEntry =
  | {
      kind: 'change';
      before: { nodes: FieldChanges; edges: FieldChanges };
      after: { nodes: FieldChanges; edges: FieldChanges };
      /** Every item whose nested map or text the step touched, with or without a visible difference. */
      touched: { nodes: Set<string>; edges: Set<string> };
    }
  | { kind: 'nodes-created' | 'nodes-deleted'; snapshot: CanvasSnapshot }
  | { kind: 'edges-created' | 'edges-deleted'; edges: CanvasEdge[] };

export type CanvasUndoResult = 'nothing' | 'done' | 'conflict';

export interface CanvasUndoOptions {
  /** Told about every conflict; the editor shows its conflict message until the next undo or redo. */
  onConflict: (error: Error) => void;
  /** Ids for re-created items. */
  newId?: () => string;
}

function conflict(): never {
  throw new Error(UNDO_CONFLICT);
}

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || canonicalJson(a) === canonicalJson(b);
}

function byId<T extends { id: string }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

function sameItems<T extends { id: string }>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && canonicalJson(byId(a)) === canonicalJson(byId(b));
}

/** The keys (other than id) whose values differ between two raw items. */
function differingKeys(before: Record<string, unknown>, after: Record<string, unknown>): [Record<string, unknown>, Record<string, unknown>] | null {
  const was: Record<string, unknown> = {};
  const now: Record<string, unknown> = {};
  let any = false;
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const key of keys) {
    if (key === 'id') continue;
    const a = Object.hasOwn(before, key) ? before[key] : undefined;
    const b = Object.hasOwn(after, key) ? after[key] : undefined;
    if (sameJson(a, b)) continue;
    setOwn(was, key, a);
    setOwn(now, key, b);
    any = true;
  }
  return any ? [was, now] : null;
}

/**
 * The undo history of one open canvas: the local user's own edits, checked
 * against what other editors did before every step. Field edits go through
 * the Yjs undo manager; creations and deletions (insertions into the id maps
 * and tombstones) are undone here, deleted items coming back under new ids
 * with aliases from the old ones.
 */
export class CanvasUndoManager {
  readonly past: CanvasUndoEntry[] = [];
  readonly future: CanvasUndoEntry[] = [];
  readonly aliases = new Map<string, string>();
  readonly yjs: Y.UndoManager;
  private performingStep = false;
  private pending: { transaction: Y.Transaction; raw: CanvasRaw } | null = null;
  private readonly maps: CanvasMaps;
    private readonly scope: Set<Y.AbstractType<any>>;
  private readonly tracked = new Set<unknown>([null, NATIVE_CANVAS_INPUT]);
  private readonly onConflict: (error: Error) => void;
  private readonly newId: () => string;

  constructor(
    private readonly doc: Y.Doc,
    options: CanvasUndoOptions,
  ) {
    this.maps = canvasMaps(doc);
    this.onConflict = options.onConflict;
    this.newId = options.newId ?? randomId;
    const { nodes, edges, deletedNodes, deletedEdges } = this.maps;
    this.scope = new Set([nodes, edges, deletedNodes, deletedEdges]);
    this.yjs = new Y.UndoManager([nodes, edges, deletedNodes, deletedEdges], {
      captureTimeout: 0,
      trackedOrigins: new Set<unknown>(this.tracked),
      captureTransaction: (transaction) =>
        transaction.origin === this.yjs || (!this.performingStep && !this.changedIdMaps(transaction)),
    });
    this.yjs.on('stack-item-added', this.onStackItemAdded);
    doc.on('beforeTransaction', this.onBeforeTransaction);
    doc.on('afterTransaction', this.onAfterTransaction);
  }

  /** True while an undo or redo runs. */
  get performing(): boolean {
    return this.performingStep;
  }

  /** The raw items taken just before the local transaction in progress, if any. */
  get previousRaw(): CanvasRaw | null {
    return this.pending?.raw ?? null;
  }

  /** Lets an editor binding (the card text editor) have its transactions recorded. */
  addTrackedOrigin(origin: unknown): void {
    this.tracked.add(origin);
    this.yjs.addTrackedOrigin(origin);
  }

  removeTrackedOrigin(origin: unknown): void {
    if (origin === null || origin === NATIVE_CANVAS_INPUT) return;
    this.tracked.delete(origin);
    this.yjs.removeTrackedOrigin(origin);
  }

  canUndo(): boolean {
    return this.past.length > 0;
  }

  canRedo(): boolean {
    return this.future.length > 0;
  }

  undo(): CanvasUndoResult {
    return this.step('undo');
  }

  redo(): CanvasUndoResult {
    return this.step('redo');
  }

  /** Stops listening to the document; the history is gone. */
  destroy(): void {
    this.doc.off('beforeTransaction', this.onBeforeTransaction);
    this.doc.off('afterTransaction', this.onAfterTransaction);
    this.yjs.off('stack-item-added', this.onStackItemAdded);
    this.yjs.destroy();
    this.past.length = 0;
    this.future.length = 0;
    this.aliases.clear();
    this.pending = null;
  }

  private changedIdMaps(transaction: Y.Transaction): boolean {
    for (const type of this.scope) if (transaction.changed.has(type)) return true;
    return false;
  }

  private readonly onBeforeTransaction = (transaction: Y.Transaction): void => {
    // A transaction opened while another is being finished (the Yjs manager
    // clearing its redo stack) must not replace the state taken for that one.
    if (this.performingStep || this.pending !== null || !transaction.local) return;
    if (!this.tracked.has(transaction.origin)) return;
    this.pending = { transaction, raw: readCanvasRaw(this.doc) };
  };

  private readonly onAfterTransaction = (transaction: Y.Transaction): void => {
    const pending = this.pending;
    if (pending === null || pending.transaction !== transaction) return;
    try {
      if (!this.performingStep && transaction.origin === null && this.changedIdMaps(transaction)) {
        this.recordStructural(pending.raw);
      }
    } finally {
      if (this.pending === pending) this.pending = null;
    }
  };

  private readonly onStackItemAdded = (event: { type: 'undo' | 'redo'; changedParentTypes: Map<AnyType, unknown> }): void => {
    if (this.performingStep || event.type !== 'undo') return;
    const before =
      this.pending !== null && this.pending.transaction.changedParentTypes === event.changedParentTypes
        ? this.pending.raw
        : readCanvasRaw(this.doc);
    const touched = this.touchedItems(event.changedParentTypes.keys());
    const entry: CanvasUndoEntry = {
      kind: 'change',
      before: { nodes: new Map(), edges: new Map() },
      after: { nodes: new Map(), edges: new Map() },
      touched,
    };
    for (const [kind, ids] of [['nodes', touched.nodes], ['edges', touched.edges]] as const) {
      const root = this.maps[kind];
      for (const id of ids) {
        const was = before[kind].get(id);
        const map = root.get(id);
        if (was === undefined || !(map instanceof Y.Map)) continue;
        const diff = differingKeys(was, rawItem(map));
        if (diff === null) continue;
        entry.before[kind].set(id, diff[0]);
        entry.after[kind].set(id, diff[1]);
      }
    }
    this.past.push(entry);
    this.future.length = 0;
  };

  /** The card and connection ids whose nested maps (or their texts) a transaction changed. */
  private touchedItems(types: Iterable<AnyType>): { nodes: Set<string>; edges: Set<string> } {
    const nodes = new Set<string>();
    const edges = new Set<string>();
    for (const type of types) {
      let current: AnyType = type;
      while (current._item !== null) {
        const parent = current._item.parent;
        const key = current._item.parentSub;
        if (parent === this.maps.nodes || parent === this.maps.edges) {
          if (key !== null) (parent === this.maps.nodes ? nodes : edges).add(key);
          break;
        }
        if (!(parent instanceof Y.AbstractType)) break;
        current = parent;
      }
    }
    return { nodes, edges };
  }

  private recordStructural(previousRaw: CanvasRaw): void {
    let previous: { nodes: CanvasNode[]; edges: CanvasEdge[] };
    let current: CanvasDocument;
    try {
      previous = canvasItemsFromRaw(previousRaw);
      current = readCanvas(this.doc);
    } catch {
      return;
    }
    const before = new Set(previous.nodes.map((node) => node.id));
    const after = new Set(current.nodes.map((node) => node.id));
    const added = [...after].filter((id) => !before.has(id));
    const removed = [...before].filter((id) => !after.has(id));
    let entry: CanvasUndoEntry | null = null;
    if (added.length > 0 && removed.length === 0) {
      const currentRaw = readCanvasRaw(this.doc);
      entry = { kind: 'nodes-created', snapshot: takeSnapshot(current, currentRaw, new Set(added)) };
    } else if (removed.length > 0 && added.length === 0) {
      entry = { kind: 'nodes-deleted', snapshot: takeSnapshot(previous, previousRaw, new Set(removed)) };
    } else if (added.length === 0 && removed.length === 0) {
      const edgesBefore = new Map(previous.edges.map((edge) => [edge.id, edge]));
      const edgesAfter = new Map(current.edges.map((edge) => [edge.id, edge]));
      const edgesAdded = current.edges.filter((edge) => !edgesBefore.has(edge.id));
      const edgesRemoved = previous.edges.filter((edge) => !edgesAfter.has(edge.id));
      if (edgesAdded.length > 0 && edgesRemoved.length === 0) entry = { kind: 'edges-created', edges: copyJson(edgesAdded) };
      else if (edgesRemoved.length > 0 && edgesAdded.length === 0) entry = { kind: 'edges-deleted', edges: copyJson(edgesRemoved) };
    }
    if (entry === null) return;
    this.past.push(entry);
    this.future.length = 0;
    this.yjs.clear(false, true);
  }

  private step(direction: 'undo' | 'redo'): CanvasUndoResult {
    const from = direction === 'undo' ? this.past : this.future;
    const to = direction === 'undo' ? this.future : this.past;
    const entry = from.at(-1);
    if (entry === undefined || this.performingStep) return 'nothing';
    this.performingStep = true;
    try {
      if (entry.kind === 'change') {
        const aliasStep = this.prepareAliasStep(entry, direction);
        const beforeStep = this.rawOf(entry.touched);
        const yjsStep = this.yjsStep(direction);
        from.pop();
        if (yjsStep) {
          try {
            aliasStep(this.lostKeys(entry, direction, beforeStep));
          } catch (error) {
            // The Yjs step has run: the entry cannot be kept in step with it.
            this.onConflict(asError(error));
            return 'conflict';
          }
          to.push(entry);
          return 'done';
        }
        // The Yjs step is gone (other editors' changes left it nothing to do): dropped.
        return 'nothing';
      }
      this.applyStructural(entry, direction);
      from.pop();
      to.push(entry);
      return 'done';
    } catch (error) {
      this.onConflict(asError(error));
      return 'conflict';
    } finally {
      this.performingStep = false;
    }
  }

  /** Undoes (or redoes) the Yjs manager's newest step alone; false when it had nothing left to change. */
  private yjsStep(direction: 'undo' | 'redo'): boolean {
    const stack = direction === 'undo' ? this.yjs.undoStack : this.yjs.redoStack;
    if (stack.length === 0) return false;
    // The Yjs manager goes on to older steps when the newest one changes
    // nothing; each entry here owns exactly one step, so it sees only that.
    const older = stack.splice(0, stack.length - 1);
    let done: unknown;
    try {
      done = direction === 'undo' ? this.yjs.undo() : this.yjs.redo();
    } finally {
      const now = direction === 'undo' ? this.yjs.undoStack : this.yjs.redoStack;
      now.unshift(...older);
    }
    return done !== null && done !== undefined;
  }

  /** The id an item has now, following the aliases (stopping at a repeat). */
  private current(id: string): string {
    const seen = new Set<string>([id]);
    let now = id;
    for (;;) {
      const next = this.aliases.get(now);
      if (next === undefined || seen.has(next)) return now;
      seen.add(next);
      now = next;
    }
  }

  private mapEndpoints(value: unknown): unknown {
    if (!isPlainObject(value)) return value;
    const out = copyJson(value);
    for (const key of ['fromNode', 'toNode'] as const) {
      if (typeof out[key] === 'string') out[key] = this.current(out[key] as string);
    }
    return out;
  }

  /**
   * Checks the items of a change entry and prepares the writes for those that
   * were re-created (the Yjs manager knows only their old incarnations).
   */
  private prepareAliasStep(
    entry: Extract<CanvasUndoEntry, { kind: 'change' }>,
    direction: 'undo' | 'redo',
  ): (repairs: Write[]) => void {
    const left = direction === 'undo' ? entry.after : entry.before;
    const target = direction === 'undo' ? entry.before : entry.after;
    let liveEdges: Set<string> | null = null;
    const writes: Write[] = [];
    for (const kind of ['nodes', 'edges'] as const) {
      for (const [recorded, values] of left[kind]) {
        const id = this.current(recorded);
        const deleted = kind === 'nodes' ? this.maps.deletedNodes : this.maps.deletedEdges;
        const map = this.maps[kind].get(id);
        if (deleted.has(id) || !(map instanceof Y.Map)) conflict();
        if (kind === 'edges') {
          liveEdges ??= new Set(readCanvas(this.doc).edges.map((edge) => edge.id));
          if (!liveEdges.has(id)) conflict();
        }
        if (id === recorded) continue;
        const wanted = target[kind].get(recorded) ?? {};
        const now = rawItem(map);
        for (const key of Object.keys(values)) {
          const map_ = key === ENDPOINTS_KEY ? (v: unknown) => this.mapEndpoints(v) : (v: unknown) => v;
          const current = Object.hasOwn(now, key) ? now[key] : undefined;
          if (!sameJson(current, map_(values[key]))) conflict();
          writes.push({ map, key, value: map_(wanted[key]) });
        }
      }
    }
    return (repairs) => {
      if (writes.length === 0 && repairs.length === 0) return;
      this.doc.transact(() => {
        for (const { map, key, value } of [...writes, ...repairs]) {
          const stored = map.get(key);
          if (stored instanceof Y.Text && typeof value === 'string') replaceText(stored, value);
          else if (key === 'text' && typeof value === 'string' && map.get('type') === 'text') map.set(key, new Y.Text(value));
          else if (value === undefined) map.delete(key);
          else map.set(key, copyJson(value));
        }
      });
    };
  }

  /** The raw items (of ids never re-created) that a change step touched, as they are now. */
  private rawOf(touched: { nodes: Set<string>; edges: Set<string> }): Touched[] {
    const out: Touched[] = [];
    for (const kind of ['nodes', 'edges'] as const) {
      for (const id of touched[kind]) {
        if (this.current(id) !== id) continue;
        const map = this.maps[kind].get(id);
        if (map instanceof Y.Map) out.push({ kind, id, map, raw: rawItem(map) });
      }
    }
    return out;
  }

  /**
   * Keys the Yjs step removed although the state it returns to has them. The
   * Yjs manager deletes our value and gives up restoring the older one when
   * another editor wrote the key concurrently; the key would then be gone
   * and the card or connection unreadable for every editor. Such a key gets
   * the value the step returns to, or, when the step never changed it
   * visibly, the value it had just before.
   */
  private lostKeys(entry: Extract<CanvasUndoEntry, { kind: 'change' }>, direction: 'undo' | 'redo', beforeStep: Touched[]): Write[] {
    const target = direction === 'undo' ? entry.before : entry.after;
    const repairs: Write[] = [];
    for (const { kind, id, map, raw } of beforeStep) {
      const listed = target[kind].get(id);
      for (const key of Object.keys(raw)) {
        if (map.has(key)) continue;
        if (listed && Object.hasOwn(listed, key)) {
          if (listed[key] !== undefined) repairs.push({ map, key, value: listed[key] });
        } else {
          repairs.push({ map, key, value: raw[key] });
        }
      }
    }
    return repairs;
  }

  private applyStructural(entry: Exclude<CanvasUndoEntry, { kind: 'change' }>, direction: 'undo' | 'redo'): void {
    const removing =
      (direction === 'undo') === (entry.kind === 'nodes-created' || entry.kind === 'edges-created');
    if ('snapshot' in entry) {
      if (removing) this.removeCards(entry.snapshot);
      else entry.snapshot = this.restoreCards(entry.snapshot);
      return;
    }
    if (removing) this.removeConnections(entry.edges);
    else entry.edges = this.restoreConnections(entry.edges);
  }

  /** A snapshot under the ids its items have now. */
  private mapSnapshot(snapshot: CanvasSnapshot): CanvasSnapshot {
    const nodes = snapshot.nodes.map((node) => ({ ...copyJson(node), id: this.current(node.id) }));
    const ranks = new Map<string, string>();
    for (const [id, rank] of snapshot.ranks) ranks.set(this.current(id), rank);
    return { nodes, edges: this.mapEdges(snapshot.edges), ranks };
  }

  private mapEdges(edges: readonly CanvasEdge[]): CanvasEdge[] {
    return edges.map((edge) => ({
      ...copyJson(edge),
      id: this.current(edge.id),
      fromNode: this.current(edge.fromNode),
      toNode: this.current(edge.toNode),
    }));
  }

  private removeCards(recorded: CanvasSnapshot): void {
    const snapshot = this.mapSnapshot(recorded);
    const ids = new Set(snapshot.nodes.map((node) => node.id));
    const read = readCanvas(this.doc);
    const cards = read.nodes.filter((node) => ids.has(node.id));
    const touching = read.edges.filter((edge) => ids.has(edge.fromNode) || ids.has(edge.toNode));
    if (cards.length !== ids.size || !sameItems(cards, snapshot.nodes) || !sameItems(touching, snapshot.edges)) conflict();
    for (const id of ids) {
      const map = this.maps.nodes.get(id);
      if (!(map instanceof Y.Map) || map.get(RANK_KEY) !== snapshot.ranks.get(id)) conflict();
    }
    this.doc.transact(() => {
      for (const id of ids) this.maps.deletedNodes.set(id, true);
    });
  }

  private restoreCards(recorded: CanvasSnapshot): CanvasSnapshot {
    const snapshot = this.mapSnapshot(recorded);
    const ids = snapshot.nodes.map((node) => node.id);
    const idSet = new Set(ids);
    if (idSet.size !== ids.length || ids.some((id) => id === '' || !this.maps.deletedNodes.has(id) || !this.maps.nodes.has(id))) {
      conflict();
    }
    const scratch = this.scratchWithout(ids, []);
    const read = readCanvas(scratch);
    const cards = read.nodes.filter((node) => idSet.has(node.id));
    const touching = read.edges.filter((edge) => idSet.has(edge.fromNode) || idSet.has(edge.toNode));
    if (cards.length !== ids.length || !sameItems(cards, snapshot.nodes) || !sameItems(touching, snapshot.edges)) conflict();
    const scratchNodes = canvasMaps(scratch).nodes;
    for (const id of ids) {
      const rank = snapshot.ranks.get(id);
      if (typeof rank !== 'string') throw new Error(INVALID_RANK);
      const map = scratchNodes.get(id);
      if (!(map instanceof Y.Map) || map.get(RANK_KEY) !== rank) conflict();
    }
    const drawn = this.drawIds(ids.length + snapshot.edges.length);
    const cardIds = new Map(ids.map((id, i) => [id, drawn[i]]));
    const edgeIds = snapshot.edges.map((_, i) => drawn[ids.length + i]);
    this.doc.transact(() => {
      for (const node of snapshot.nodes) {
        addCanvasNode(this.doc, { ...copyJson(node), id: cardIds.get(node.id) as string }, snapshot.ranks.get(node.id));
      }
      snapshot.edges.forEach((edge, i) => {
        addCanvasEdge(this.doc, {
          ...copyJson(edge),
          id: edgeIds[i],
          fromNode: cardIds.get(edge.fromNode) ?? edge.fromNode,
          toNode: cardIds.get(edge.toNode) ?? edge.toNode,
        });
      });
    });
    for (const [old, now] of cardIds) this.aliases.set(old, now);
    snapshot.edges.forEach((edge, i) => this.aliases.set(edge.id, edgeIds[i]));
    const restored = takeSnapshot(readCanvas(this.doc), readCanvasRaw(this.doc), new Set(cardIds.values()));
    for (const [old, now] of cardIds) if (restored.ranks.get(now) !== snapshot.ranks.get(old)) throw new Error(INVALID_RANK);
    return restored;
  }

  private removeConnections(recorded: readonly CanvasEdge[]): void {
    const edges = this.mapEdges(recorded);
    const live = new Map(readCanvas(this.doc).edges.map((edge) => [edge.id, edge]));
    for (const edge of edges) {
      const now = live.get(edge.id);
      if (!now || !sameJson(now, edge)) conflict();
    }
    this.doc.transact(() => {
      for (const edge of edges) this.maps.deletedEdges.set(edge.id, true);
    });
  }

  private restoreConnections(recorded: readonly CanvasEdge[]): CanvasEdge[] {
    const edges = this.mapEdges(recorded);
    const ids = edges.map((edge) => edge.id);
    if (new Set(ids).size !== ids.length || ids.some((id) => id === '' || !this.maps.deletedEdges.has(id))) conflict();
    const live = new Map(readCanvas(this.scratchWithout([], ids)).edges.map((edge) => [edge.id, edge]));
    for (const edge of edges) {
      const then = live.get(edge.id);
      if (!then || !sameJson(then, edge)) conflict();
    }
    const drawn = this.drawIds(edges.length);
    const restored = edges.map((edge, i) => ({ ...copyJson(edge), id: drawn[i] }));
    this.doc.transact(() => {
      for (const edge of restored) addCanvasEdge(this.doc, edge);
    });
    edges.forEach((edge, i) => this.aliases.set(edge.id, drawn[i]));
    return copyJson(restored);
  }

  /** A copy of the current state with some tombstones lifted, to see the items as they would come back. */
  private scratchWithout(nodeIds: readonly string[], edgeIds: readonly string[]): Y.Doc {
    const scratch = new Y.Doc({ gc: false });
    Y.applyUpdate(scratch, Y.encodeStateAsUpdate(this.doc));
    const maps = canvasMaps(scratch);
    scratch.transact(() => {
      for (const id of nodeIds) maps.deletedNodes.delete(id);
      for (const id of edgeIds) maps.deletedEdges.delete(id);
    });
    return scratch;
  }

  /** Fresh ids, each unused in all four id maps and not drawn twice. */
  private drawIds(count: number): string[] {
    const drawn: string[] = [];
    for (let i = 0; i < count; i += 1) {
      const id = this.newId();
      const used =
        this.maps.nodes.has(id) || this.maps.deletedNodes.has(id) || this.maps.edges.has(id) || this.maps.deletedEdges.has(id);
      if (typeof id !== 'string' || id === '' || used || drawn.includes(id)) conflict();
      drawn.push(id);
    }
    return drawn;
  }
}

interface Write {
  map: Y.Map<unknown>;
  key: string;
  value: unknown;
}

interface Touched {
  kind: 'nodes' | 'edges';
  id: string;
  map: Y.Map<unknown>;
  raw: Record<string, unknown>;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

/** A snapshot of some cards, the live connections touching them and their ranks, deep-copied. */
function takeSnapshot(read: { nodes: CanvasNode[]; edges: CanvasEdge[] }, raw: CanvasRaw, ids: Set<string>): CanvasSnapshot {
  const ranks = new Map<string, string>();
  for (const id of ids) {
    const item = raw.nodes.get(id);
    if (item) ranks.set(id, rankOf(item));
  }
  return {
    nodes: copyJson(read.nodes.filter((node) => ids.has(node.id))),
    edges: copyJson(read.edges.filter((edge) => ids.has(edge.fromNode) || ids.has(edge.toNode))),
    ranks,
  };
}

/** Rewrites a shared text to the target, touching only the part between the common prefix and suffix. */
function replaceText(text: Y.Text, target: string): void {
  const current = text.toString();
  if (current === target) return;
  let start = 0;
  const limit = Math.min(current.length, target.length);
  while (start < limit && current.charCodeAt(start) === target.charCodeAt(start)) start += 1;
  let end = 0;
  while (
    end < limit - start &&
    current.charCodeAt(current.length - 1 - end) === target.charCodeAt(target.length - 1 - end)
  ) {
    end += 1;
  }
  const removed = current.length - start - end;
  if (removed > 0) text.delete(start, removed);
  const inserted = target.slice(start, target.length - end);
  if (inserted !== '') text.insert(start, inserted);
}
