import type { EditorState, Extension, Range } from '@codemirror/state';
import type { Decoration, DecorationSet, EditorView, ViewUpdate, WidgetType as Widget } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import { fileKindForPath } from '../../app/docs/paths';
import { logger } from '../../app/log/logger';
import type { EditorModule, MathModule } from '../../app/vendor';
import { loadDiagrams } from '../../app/vendor';
import { buildBlockIndex, indexPieces, updateBlockIndex, type BlockIndex, type BlockPiece } from './block-index';
import { scanDollars } from '../view/inline-math';
import { parseMediaLabel, resizedWidth, writeMediaLabel } from './media-label';

// Live preview: the Markdown source stays the only content, drawn half
// rendered. A construct shows its raw syntax while a selection touches it.

export interface MediaSpec {
  src: string;
  label: string;
  width: number | null;
  height: number | null;
  media: 'image' | 'video';
  altFrom: number;
  altTo: number;
}

export type LoadMedia = (src: string) => Promise<{ url: string } | null>;

/** One piece of the preview, before it becomes an editor decoration (tests read these). */
export type PreviewPiece =
  | { type: 'mark'; from: number; to: number; cls: string }
  | { type: 'line'; from: number; cls: string }
  | { type: 'hide'; from: number; to: number }
  | { type: 'bullet'; from: number; to: number }
  | { type: 'checkbox'; from: number; to: number; checked: boolean }
  | { type: 'math'; from: number; to: number; tex: string }
  | { type: 'media'; from: number; to: number; spec: MediaSpec };

export type { BlockPiece };

interface Sel {
  from: number;
  to: number;
}

const touches = (ranges: readonly Sel[], from: number, to: number) => ranges.some((r) => r.from <= to && r.to >= from);

function lineActive(state: EditorState, ranges: readonly Sel[], from: number, to: number): boolean {
  return touches(ranges, state.doc.lineAt(from).from, state.doc.lineAt(to).to);
}

const INLINE_MARKS: Record<string, string> = {
  StrongEmphasis: 'cm-lp-strong',
  Emphasis: 'cm-lp-em',
  Strikethrough: 'cm-lp-strike',
  InlineCode: 'cm-lp-code',
};
const SYNTAX_MARKS = new Set(['HeaderMark', 'EmphasisMark', 'CodeMark', 'StrikethroughMark']);

const HIGHLIGHT = /(?<!\\)==(?=\S)(.+?)(?<=\S)==/g;
const WIKILINK = /(?<!\\)\[\[([^\]\n]+)\]\]/g;
const ABSOLUTE_SRC = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;

function childOf(node: SyntaxNode, name: string): SyntaxNode | null {
  for (let child = node.firstChild; child; child = child.nextSibling) if (child.name === name) return child;
  return null;
}

function childrenOf(node: SyntaxNode, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) if (child.name === name) out.push(child);
  return out;
}

/** The media spec of an image node, or null when it has no URL. */
export function mediaSpecOf(state: EditorState, node: SyntaxNode): MediaSpec | null {
  const url = childOf(node, 'URL');
  const marks = childrenOf(node, 'LinkMark');
  const close = marks.find((mark) => state.sliceDoc(mark.from, mark.to) === ']');
  if (!url || !close) return null;
  const altFrom = node.from + 2;
  const altTo = close.from;
  const { label, width, height } = parseMediaLabel(state.sliceDoc(altFrom, altTo));
  const src = state.sliceDoc(url.from, url.to);
  return { src, label, width, height, media: fileKindForPath(src.split(/[?#]/)[0]) === 'video' ? 'video' : 'image', altFrom, altTo };
}

/**
 * The inline pieces of the visible ranges `visible` given the selection
 * `ranges`, computed over the syntax tree `tree`.
 */
export function inlinePieces(
  state: EditorState,
  tree: { iterate(spec: { from: number; to: number; enter(node: { node: SyntaxNode; name: string; from: number; to: number }): boolean | void }): void },
  visible: readonly Sel[],
  ranges: readonly Sel[],
): PreviewPiece[] {
  const pieces: PreviewPiece[] = [];
  const lineClasses = new Set<string>();
  const line = (from: number, cls: string) => {
    const key = `${state.doc.lineAt(from).from}:${cls}`;
    if (lineClasses.has(key)) return;
    lineClasses.add(key);
    pieces.push({ type: 'line', from: state.doc.lineAt(from).from, cls });
  };
  const hide = (from: number, to: number) => {
    if (to > from) pieces.push({ type: 'hide', from, to });
  };
  const mark = (from: number, to: number, cls: string) => {
    if (to > from) pieces.push({ type: 'mark', from, to, cls });
  };
  const code: Sel[] = [];

  for (const { from, to } of visible) {
    tree.iterate({
      from,
      to,
      enter: ({ node, name }) => {
        const cls = INLINE_MARKS[name] ?? (/^ATXHeading([1-6])$/.exec(name) ? `cm-lp-h${name.slice(-1)}` : undefined);
        if (cls) mark(node.from, node.to, cls);
        if (name === 'InlineCode') code.push({ from: node.from, to: node.to });
        if (SYNTAX_MARKS.has(name)) {
          const parent = node.parent;
          if (!parent || parent.name === 'FencedCode') return;
          const active = parent.name.startsWith('ATXHeading') ? lineActive(state, ranges, parent.from, parent.to) : touches(ranges, parent.from, parent.to);
          if (active) mark(node.from, node.to, 'cm-lp-mark');
          else if (name === 'HeaderMark') hide(node.from, Math.min(node.to + (state.sliceDoc(node.to, node.to + 1) === ' ' ? 1 : 0), parent.to));
          else hide(node.from, node.to);
          return;
        }
        switch (name) {
          case 'Link': {
            const url = childOf(node, 'URL');
            const marks = childrenOf(node, 'LinkMark');
            const close = marks.find((m) => state.sliceDoc(m.from, m.to) === ']');
            if (!url || !close || touches(ranges, node.from, node.to)) return;
            hide(node.from, node.from + 1);
            mark(node.from + 1, close.from, 'cm-lp-link');
            hide(close.from, node.to);
            return false;
          }
          case 'Image': {
            if (touches(ranges, node.from, node.to)) return false;
            const spec = mediaSpecOf(state, node);
            if (spec) pieces.push({ type: 'media', from: node.from, to: node.to, spec });
            return false;
          }
          case 'URL':
            if (node.parent?.name !== 'Link' && node.parent?.name !== 'Image') mark(node.from, node.to, 'cm-lp-link');
            return;
          case 'ListItem': {
            const listMark = childOf(node, 'ListMark');
            if (!listMark) return;
            const task = childOf(node, 'Task');
            const taskMarker = task && childOf(task, 'TaskMarker');
            if (lineActive(state, ranges, listMark.from, listMark.to)) return;
            if (taskMarker) {
              hide(listMark.from, taskMarker.from);
              const marker = state.sliceDoc(taskMarker.from, taskMarker.to);
              pieces.push({ type: 'checkbox', from: taskMarker.from, to: taskMarker.to, checked: marker === '[x]' || marker === '[X]' });
            } else if (/^[-*+]$/.test(state.sliceDoc(listMark.from, listMark.to))) {
              pieces.push({ type: 'bullet', from: listMark.from, to: listMark.to });
            }
            return;
          }
          case 'Blockquote': {
            for (let pos = node.from; pos <= node.to; ) {
              const l = state.doc.lineAt(pos);
              line(l.from, 'cm-lp-quote-line');
              pos = l.to + 1;
            }
            return;
          }
          case 'QuoteMark': {
            if (lineActive(state, ranges, node.from, node.to)) return;
            hide(node.from, node.to + (state.sliceDoc(node.to, node.to + 1) === ' ' ? 1 : 0));
            return;
          }
          case 'FencedCode': {
            code.push({ from: node.from, to: node.to });
            const info = childOf(node, 'CodeInfo');
            if (info && state.sliceDoc(info.from, info.to).trim() === 'mermaid') return false;
            for (let pos = node.from; pos <= node.to; ) {
              const l = state.doc.lineAt(pos);
              line(l.from, 'cm-lp-code-line');
              pos = l.to + 1;
            }
            if (!lineActive(state, ranges, node.from, node.to)) {
              for (const fence of childrenOf(node, 'CodeMark')) hide(fence.from, fence.to);
              if (info) hide(info.from, info.to);
            }
            return false;
          }
        }
      },
    });
  }

  // The three text patterns, outside code.
  const inCode = (from: number, to: number) => code.some((c) => c.from < to && c.to > from);
  for (const { from, to } of visible) {
    const text = state.sliceDoc(from, to);
    for (const match of text.matchAll(HIGHLIGHT)) {
      const start = from + match.index;
      const end = start + match[0].length;
      if (inCode(start, end)) continue;
      mark(start + 2, end - 2, 'cm-lp-highlight');
      if (touches(ranges, start, end)) {
        mark(start, start + 2, 'cm-lp-mark');
        mark(end - 2, end, 'cm-lp-mark');
      } else {
        hide(start, start + 2);
        hide(end - 2, end);
      }
    }
    for (const match of text.matchAll(WIKILINK)) {
      const start = from + match.index;
      const end = start + match[0].length;
      if (inCode(start, end)) continue;
      if (touches(ranges, start, end)) {
        mark(start, end, 'cm-lp-wikilink');
      } else {
        hide(start, start + 2);
        mark(start + 2, end - 2, 'cm-lp-wikilink');
        hide(end - 2, end);
      }
    }
    for (const span of scanDollars(text).spans) {
      const start = from + span.from;
      const end = from + span.to;
      if (inCode(start, end)) continue;
      // The dollar signs of a block belong to the block.
      if (state.sliceDoc(start - 1, start) === '$' || state.sliceDoc(end, end + 1) === '$') continue;
      if (touches(ranges, start, end)) mark(start, end, 'cm-lp-math-src');
      else pieces.push({ type: 'math', from: start, to: end, tex: text.slice(span.from + 1, span.to - 1).trim() });
    }
  }
  return pieces;
}

/** The block widgets of the whole document, but those the selection `ranges` touch. */
export function blockPieces(state: EditorState, tree: Tree, ranges: readonly Sel[]): BlockPiece[] {
  return indexPieces(buildBlockIndex(state, tree)).filter((piece) => !touches(ranges, piece.from, piece.to));
}

/** The 32-bit string hash of a diagram's id: h = h·31 + code unit, wrapping. */
export function diagramHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

export interface LivePreviewOptions {
  loadMedia(): LoadMedia | undefined;
}

/** The preview's extensions, made with the loaded editor and math modules. */
export function livePreview(cm: EditorModule, math: MathModule, options: LivePreviewOptions): Extension {
  const { Decoration, EditorView, StateField, ViewPlugin, WidgetType, syntaxTree, syntaxTreeAvailable, ensureSyntaxTree } = cm;

  class BulletWidget extends WidgetType {
    override eq(): boolean {
      return true;
    }
    toDOM(): HTMLElement {
      const span = document.createElement('span');
      span.className = 'cm-lp-bullet';
      span.textContent = '•';
      return span;
    }
  }

  class CheckboxWidget extends WidgetType {
    constructor(readonly checked: boolean) {
      super();
    }
    override eq(other: CheckboxWidget): boolean {
      return other.checked === this.checked;
    }
    toDOM(view: EditorView): HTMLElement {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.className = 'cm-lp-checkbox';
      box.checked = this.checked;
      box.addEventListener('mousedown', (event) => {
        event.preventDefault();
        const pos = view.posAtDOM(box);
        const marker = view.state.sliceDoc(pos, pos + 3);
        if (!/^\[[ xX]\]$/.test(marker)) return;
        // The document decides: the box may still be the one drawn before a change the
        // decorations have not caught up with yet.
        view.dispatch({ changes: { from: pos, to: pos + 3, insert: marker === '[ ]' ? '[x]' : '[ ]' } });
      });
      return box;
    }
    override ignoreEvent(): boolean {
      return true;
    }
  }

  class MathWidget extends WidgetType {
    constructor(
      readonly tex: string,
      readonly block: boolean,
    ) {
      super();
    }
    override eq(other: MathWidget): boolean {
      return other.tex === this.tex && other.block === this.block;
    }
    toDOM(): HTMLElement {
      const el = document.createElement(this.block ? 'div' : 'span');
      el.className = this.block ? 'cm-lp-math-block' : 'cm-lp-math-inline';
      try {
        math.render(this.tex, el, { throwOnError: false, displayMode: this.block });
      } catch (error) {
        logger.warn('[live-preview] katex render failed:', { error: String(error) });
        el.textContent = this.block ? `$$${this.tex}$$` : `$${this.tex}$`;
      }
      return el;
    }
  }

  class RuleWidget extends WidgetType {
    override eq(): boolean {
      return true;
    }
    toDOM(): HTMLElement {
      const div = document.createElement('div');
      div.className = 'cm-lp-hr';
      div.appendChild(document.createElement('hr'));
      return div;
    }
    override get estimatedHeight(): number {
      return 22;
    }
  }

  class MermaidWidget extends WidgetType {
    private alive = new WeakSet<HTMLElement>();
    constructor(readonly code: string) {
      super();
    }
    override eq(other: MermaidWidget): boolean {
      return other.code === this.code;
    }
    toDOM(): HTMLElement {
      const div = document.createElement('div');
      div.className = 'cm-lp-mermaid';
      div.textContent = '…';
      this.alive.add(div);
      const id = `cm-lp-mermaid-${diagramHash(this.code)}`;
      void renderDiagram(id, this.code).then(
        (svg) => {
          if (this.alive.has(div)) div.innerHTML = svg;
        },
        (error: unknown) => {
          logger.warn('[live-preview] mermaid render failed:', { error: String(error) });
          if (!this.alive.has(div)) return;
          const pre = document.createElement('pre');
          pre.textContent = this.code;
          div.replaceChildren(pre);
        },
      );
      return div;
    }
    override destroy(dom: HTMLElement): void {
      this.alive.delete(dom);
    }
    override get estimatedHeight(): number {
      return 160;
    }
  }

  class MediaWidget extends WidgetType {
    constructor(readonly spec: MediaSpec) {
      super();
    }
    override eq(other: MediaWidget): boolean {
      const a = this.spec;
      const b = other.spec;
      return a.src === b.src && a.media === b.media && a.width === b.width && a.height === b.height && a.label === b.label;
    }
    override updateDOM(dom: HTMLElement, _view: EditorView, from: Widget): boolean {
      const previous = (from as MediaWidget).spec;
      if (previous.src !== this.spec.src || previous.media !== this.spec.media) return false;
      applyWidth(dom, this.spec.width);
      return true;
    }
    toDOM(view: EditorView): HTMLElement {
      const spec = this.spec;
      const wrap = document.createElement('span');
      wrap.className = 'cm-lp-media';
      applyWidth(wrap, spec.width);
      const show = (url: string) => {
        const el = spec.media === 'video' ? document.createElement('video') : document.createElement('img');
        if (el instanceof HTMLVideoElement) {
          el.controls = true;
          el.preload = 'metadata';
        } else {
          el.alt = spec.label;
          el.draggable = false;
        }
        el.src = url;
        if (spec.height) el.style.height = `${spec.height}px`;
        const handle = document.createElement('span');
        handle.className = 'cm-lp-media-handle';
        handle.addEventListener('pointerdown', (event) => startResize(view, wrap, event));
        wrap.replaceChildren(el, handle);
      };
      const missing = () => {
        const span = document.createElement('span');
        span.className = 'cm-lp-media-missing';
        span.textContent = spec.label || spec.src;
        wrap.replaceChildren(span);
      };
      const loader = options.loadMedia();
      if (ABSOLUTE_SRC.test(spec.src) || !loader) {
        show(spec.src);
      } else {
        const skeleton = document.createElement('span');
        skeleton.className = 'cm-lp-media-skeleton';
        wrap.appendChild(skeleton);
        loader(spec.src).then(
          (answer) => (answer ? show(answer.url) : missing()),
          (error: unknown) => {
            logger.warn('[live-preview] media load failed:', { error: String(error) });
            missing();
          },
        );
      }
      return wrap;
    }
    override ignoreEvent(event: Event): boolean {
      return event.type.startsWith('pointer') || event.type === 'mousedown';
    }
    override get estimatedHeight(): number {
      return this.spec.height ?? 180;
    }
  }

  function applyWidth(el: HTMLElement, width: number | null): void {
    el.classList.toggle('cm-lp-media--sized', width !== null);
    el.style.width = width === null ? '' : `${width}px`;
  }

  /** Drags a medium's handle; on release the alt text takes the new width. */
  function startResize(view: EditorView, wrap: HTMLElement, event: PointerEvent): void {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = wrap.getBoundingClientRect().width || wrap.offsetWidth;
    let width = Math.round(startWidth);
    const move = (e: PointerEvent) => {
      width = resizedWidth(startWidth, e.clientX - startX);
      wrap.style.width = `${width}px`;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (width === Math.round(startWidth)) return;
      const pos = view.posAtDOM(wrap);
      const tree = syntaxTree(view.state);
      let node: SyntaxNode | null = tree.resolveInner(pos + 1, 1);
      while (node && node.name !== 'Image') node = node.parent;
      if (!node) return;
      const spec = mediaSpecOf(view.state, node);
      if (!spec) return;
      view.dispatch({ changes: { from: spec.altFrom, to: spec.altTo, insert: writeMediaLabel({ label: spec.label, width, height: null }) } });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  const bullet = Decoration.replace({ widget: new BulletWidget() });
  const hidden = Decoration.replace({});

  function inlineDecorations(view: EditorView): DecorationSet {
    const state = view.state;
    const last = view.visibleRanges[view.visibleRanges.length - 1];
    const tree = (last && ensureSyntaxTree(state, last.to, 5000)) || syntaxTree(state);
    const pieces = inlinePieces(state, tree, view.visibleRanges, state.selection.ranges);
    const out: Range<Decoration>[] = [];
    for (const piece of pieces) {
      switch (piece.type) {
        case 'mark':
          out.push(Decoration.mark({ class: piece.cls }).range(piece.from, piece.to));
          break;
        case 'line':
          out.push(Decoration.line({ class: piece.cls }).range(piece.from));
          break;
        case 'hide':
          out.push(hidden.range(piece.from, piece.to));
          break;
        case 'bullet':
          out.push(bullet.range(piece.from, piece.to));
          break;
        case 'checkbox':
          out.push(Decoration.replace({ widget: new CheckboxWidget(piece.checked) }).range(piece.from, piece.to));
          break;
        case 'math':
          out.push(Decoration.replace({ widget: new MathWidget(piece.tex, false) }).range(piece.from, piece.to));
          break;
        case 'media':
          out.push(Decoration.replace({ widget: new MediaWidget(piece.spec) }).range(piece.from, piece.to));
          break;
      }
    }
    return Decoration.set(out, true);
  }

  // After an edit in a long document the parser may stop short of the
  // visible text for the moment (it goes on between frames). Then the drawn
  // preview stays (moved along with the text), and is drawn anew once the
  // parse has reached the visible end: at the next idle moment, else when the
  // parser gets there by itself, whichever is first. Only the first drawing
  // waits for the parse.
  const whenIdle = (run: () => void): (() => void) => {
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(run, { timeout: 300 });
      return () => cancelIdleCallback(id);
    }
    const id = setTimeout(run, 50);
    return () => clearTimeout(id);
  };
  const inline = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private cancelCatchUp: (() => void) | null = null;
      constructor(private readonly view: EditorView) {
        this.decorations = inlineDecorations(view);
      }
      update(update: ViewUpdate) {
        const treeChanged = syntaxTree(update.startState) !== syntaxTree(update.state);
        if (!(update.docChanged || update.selectionSet || update.viewportChanged || treeChanged)) return;
        const last = update.view.visibleRanges[update.view.visibleRanges.length - 1];
        if (last && !syntaxTreeAvailable(update.state, last.to)) {
          if (update.docChanged) this.decorations = this.decorations.map(update.changes);
          this.catchUp();
          return;
        }
        this.cancelCatchUp?.();
        this.cancelCatchUp = null;
        this.decorations = inlineDecorations(update.view);
      }
      private catchUp() {
        if (this.cancelCatchUp) return;
        this.cancelCatchUp = whenIdle(() => {
          this.cancelCatchUp = null;
          const last = this.view.visibleRanges[this.view.visibleRanges.length - 1];
          // Parsing on moves the editor's tree along with the next transaction.
          if (last && ensureSyntaxTree(this.view.state, last.to, 5000)) this.view.dispatch({});
        });
      }
      destroy() {
        this.cancelCatchUp?.();
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );

  // The block constructs change only with the text and its tree, and are
  // kept up to date edit by edit; which of them show as widgets changes with
  // the selection too. A piece's whole lines are its range, so a selection
  // touching the range is one touching its lines.
  interface Blocks {
    index: BlockIndex;
    all: BlockPiece[];
    deco: DecorationSet;
  }
  // One decoration per construct's content: equal widgets keep their drawing.
  let decorations = new Map<string, Decoration>();
  const keyOf = (piece: BlockPiece) => (piece.type === 'rule' ? 'rule' : piece.type === 'mermaid' ? `mermaid:${piece.code}` : `math:${piece.tex}`);
  function blockDecoration(piece: BlockPiece, next: Map<string, Decoration>): Decoration {
    const key = keyOf(piece);
    let deco = next.get(key) ?? decorations.get(key);
    if (!deco) {
      const widget = piece.type === 'rule' ? new RuleWidget() : piece.type === 'mermaid' ? new MermaidWidget(piece.code) : new MathWidget(piece.tex, true);
      deco = Decoration.replace({ widget, block: true });
    }
    next.set(key, deco);
    return deco;
  }
  function shown(state: EditorState, all: BlockPiece[]): DecorationSet {
    const ranges = state.selection.ranges;
    const out: Range<Decoration>[] = [];
    const next = new Map<string, Decoration>();
    for (const piece of all) {
      if (touches(ranges, piece.from, piece.to)) continue;
      out.push(blockDecoration(piece, next).range(piece.from, piece.to));
    }
    decorations = next;
    return Decoration.set(out);
  }
  function blocksOf(index: BlockIndex, state: EditorState): Blocks {
    const all = indexPieces(index);
    return { index, all, deco: shown(state, all) };
  }

  const blocks = StateField.define<Blocks>({
    create: (state) => blocksOf(buildBlockIndex(state, syntaxTree(state)), state),
    update(value, tr) {
      const tree = syntaxTree(tr.state);
      if (tr.docChanged || tree !== value.index.tree) {
        const index = updateBlockIndex(value.index, tr.docChanged ? tr.changes : null, tr.state, tree);
        return blocksOf(index, tr.state);
      }
      if (tr.selection) return { ...value, deco: shown(tr.state, value.all) };
      return value;
    },
    provide: (field) => EditorView.decorations.from(field, (value) => value.deco),
  });

  return [inline, blocks, previewTheme(cm)];
}

let diagramsReady: Promise<void> | null = null;
let diagramTheme = '';

/** Renders a diagram, loading and setting up the renderer on first use. */
async function renderDiagram(id: string, code: string): Promise<string> {
  const { mermaid, diagramSettings, inertDiagramSvg } = await loadDiagrams();
  const theme = document.documentElement.classList.contains('dark') ? 'dark' : 'default';
  if (!diagramsReady || diagramTheme !== theme) {
    diagramTheme = theme;
    mermaid.initialize(diagramSettings(theme));
    diagramsReady = Promise.resolve();
  }
  const { svg } = await mermaid.render(id, code);
  return inertDiagramSvg(svg);
}

function previewTheme(cm: EditorModule): Extension {
  return cm.EditorView.baseTheme({
    '.cm-lp-strong': { fontWeight: '700' },
    '.cm-lp-em': { fontStyle: 'italic' },
    '.cm-lp-strike': { textDecoration: 'line-through' },
    '.cm-lp-code': { fontFamily: 'var(--font-mono, monospace)', backgroundColor: 'color-mix(in oklab, var(--foreground, #000) 8%, transparent)', borderRadius: '3px' },
    '.cm-lp-h1': { fontSize: '1.6em', fontWeight: '700' },
    '.cm-lp-h2': { fontSize: '1.35em', fontWeight: '700' },
    '.cm-lp-h3': { fontSize: '1.2em', fontWeight: '600' },
    '.cm-lp-h4, .cm-lp-h5, .cm-lp-h6': { fontWeight: '600' },
    '.cm-lp-mark': { opacity: '0.45' },
    '.cm-lp-link, .cm-lp-wikilink': { color: 'var(--primary, #2563eb)', textDecoration: 'underline' },
    '.cm-lp-highlight': { backgroundColor: 'color-mix(in oklab, var(--warning, #eab308) 35%, transparent)' },
    '.cm-lp-math-src': { fontFamily: 'var(--font-mono, monospace)', color: 'var(--agent, #7c3aed)' },
    '.cm-lp-quote-line': { borderLeft: '3px solid var(--border, #ccc)', paddingLeft: '10px' },
    '.cm-lp-code-line': { fontFamily: 'var(--font-mono, monospace)', backgroundColor: 'color-mix(in oklab, var(--foreground, #000) 5%, transparent)' },
    '.cm-lp-bullet': { padding: '0 2px' },
    '.cm-lp-hr hr': { border: 'none', borderTop: '1px solid var(--border, #ccc)', margin: '10px 0' },
    '.cm-lp-media': { display: 'inline-block', position: 'relative', maxWidth: '100%' },
    '.cm-lp-media img, .cm-lp-media video': { maxWidth: '100%', display: 'block' },
    '.cm-lp-media--sized img, .cm-lp-media--sized video': { width: '100%' },
    '.cm-lp-media-handle': { position: 'absolute', right: '-4px', top: '0', bottom: '0', width: '8px', cursor: 'ew-resize' },
    '.cm-lp-media-skeleton': { display: 'inline-block', width: '160px', height: '90px', backgroundColor: 'var(--border, #ddd)' },
    '.cm-lp-media-missing': { color: 'var(--faint, #888)', fontStyle: 'italic' },
    '.cm-lp-mermaid': { minHeight: '40px' },
  });
}
