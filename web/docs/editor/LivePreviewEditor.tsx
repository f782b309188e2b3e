import type { EditorView } from '@codemirror/view';
import type { Extension } from '@codemirror/state';
import type { CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import { useEffect, useRef, useState, type MutableRefObject } from 'react';
import { loadEditor, loadMath, type EditorModule } from '../../app/vendor';
import type * as YTypes from 'yjs';
import { applyFormatEdit, formatEdit, type FormatCommand } from './format-commands';
import { livePreview, type LoadMedia } from './live-preview';
import { matchWikilinks, wikilinkInsertText, wikilinkQuery, type WikilinkCandidate } from './wikilinks';

// The Markdown editor of every document: CodeMirror with the live preview,
// wiki-link completion, file paste and drop, and the shared text when editing together.

/** The awareness of a shared document as the editor binding uses it. */
export interface CollabAwareness {
  doc: YTypes.Doc;
  clientID: number;
  getStates(): Map<number, Record<string, unknown>>;
  getLocalState(): Record<string, unknown> | null;
  setLocalStateField(field: string, value: unknown): void;
  on(event: 'change', handler: (...args: unknown[]) => void): void;
  off(event: 'change', handler: (...args: unknown[]) => void): void;
}

/** A shared document and its awareness, created and destroyed together by the editor's owner. */
export interface CollabPair {
  doc: YTypes.Doc;
  awareness: CollabAwareness;
}

export interface EditorApi {
  insertSnippet(text: string): void;
  runCommand(command: FormatCommand): void;
  getSelectionText(): string;
  replaceSelection(text: string): void;
  insertAtCursor(text: string): void;
}

export interface LivePreviewEditorProps {
  initialValue: string;
  onChange?(text: string): void;
  collab?: CollabPair | null;
  autoFocus?: boolean;
  ariaLabel?: string;
  wikilinkCandidates?: readonly WikilinkCandidate[];
  docPath?: string;
  onAttachFile?(file: File): void;
  loadMedia?: LoadMedia;
  apiRef?: MutableRefObject<EditorApi | null>;
}

/** The files of a paste or drop: the file list, else the items of kind file. */
function transferFiles(data: DataTransfer | null): File[] {
  if (!data) return [];
  if (data.files && data.files.length > 0) return Array.from(data.files);
  const out: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (file) out.push(file);
  }
  return out;
}

/** The editor API over a mounted view. */
export function editorApi(view: EditorView): EditorApi {
  const replace = (text: string) => {
    const { from, to } = view.state.selection.main;
    view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, scrollIntoView: true });
    view.focus();
  };
  return {
    insertSnippet(text) {
      const at = view.state.selection.main.head;
      const before = at === 0 || view.state.sliceDoc(at - 1, at) === '\n' ? '' : '\n';
      const insert = `${before}${text}\n`;
      view.dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, scrollIntoView: true });
      view.focus();
    },
    runCommand(command) {
      const { from, to } = view.state.selection.main;
      const edit = formatEdit(view.state.doc.toString(), from, to, command);
      view.dispatch({ changes: { from: edit.from, to: edit.to, insert: edit.insert }, selection: { anchor: edit.anchor, head: edit.head }, scrollIntoView: true });
      view.focus();
    },
    getSelectionText() {
      const { from, to } = view.state.selection.main;
      return view.state.sliceDoc(from, to);
    },
    replaceSelection: replace,
    insertAtCursor(text) {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, scrollIntoView: true });
      view.focus();
    },
  };
}

export { applyFormatEdit };

interface Refs {
  onChange: LivePreviewEditorProps['onChange'];
  candidates: readonly WikilinkCandidate[];
  docPath: string | undefined;
  onAttachFile: LivePreviewEditorProps['onAttachFile'];
  loadMedia: LoadMedia | undefined;
}

/** Every extension of the editor but the text binding. */
export function editorExtensions(cm: EditorModule, math: Awaited<ReturnType<typeof loadMath>>, refs: { current: Refs }, ariaLabel: string | undefined): Extension[] {
  const { EditorView, keymap, markdown, markdownLanguage, markdownKeymap, defaultKeymap, autocompletion } = cm;
  const wikilinks = (context: CompletionContext): CompletionResult | null => {
    const candidates = refs.current.candidates;
    if (candidates.length === 0) return null;
    const line = context.state.doc.lineAt(context.pos);
    const found = wikilinkQuery(context.state.sliceDoc(line.from, context.pos));
    if (!found) return null;
    const from = line.from + found.start;
    return {
      from,
      filter: false,
      options: matchWikilinks(candidates, found.query).map((candidate) => ({
        label: candidate.title,
        detail: candidate.slug,
        apply: (view: EditorView, _completion: unknown, _from: number, to: number) => {
          const insert = wikilinkInsertText(candidate, refs.current.docPath);
          view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length } });
        },
      })),
    };
  };
  const attach = (files: File[]) => {
    const handler = refs.current.onAttachFile;
    if (files.length === 0 || !handler) return false;
    for (const file of files) handler(file);
    return true;
  };
  return [
    EditorView.lineWrapping,
    EditorView.contentAttributes.of(ariaLabel ? { 'aria-label': ariaLabel } : {}),
    markdown({ base: markdownLanguage, addKeymap: false }),
    livePreview(cm, math, { loadMedia: () => refs.current.loadMedia }),
    keymap.of([...markdownKeymap, ...defaultKeymap]),
    autocompletion({ override: [wikilinks] }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) refs.current.onChange?.(update.state.doc.toString());
    }),
    EditorView.domEventHandlers({
      paste(event) {
        if (!attach(transferFiles(event.clipboardData))) return false;
        event.preventDefault();
        return true;
      },
      drop(event, view) {
        const files = transferFiles(event.dataTransfer);
        if (files.length === 0 || !refs.current.onAttachFile) return false;
        event.preventDefault();
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos !== null) view.dispatch({ selection: { anchor: pos } });
        attach(files);
        return true;
      },
    }),
  ];
}

/** Remote carets as avatar badges, from the awareness of a shared document. */
function remoteCaretAvatars(cm: EditorModule, collab: CollabPair): Extension {
  const { Decoration, ViewPlugin, WidgetType, Y } = cm;
  interface Peer {
    name: string;
    color: string;
    avatarUrl?: string;
  }
  class AvatarWidget extends WidgetType {
    constructor(readonly peer: Peer) {
      super();
    }
    override eq(other: AvatarWidget): boolean {
      return other.peer.name === this.peer.name && other.peer.color === this.peer.color && other.peer.avatarUrl === this.peer.avatarUrl;
    }
    toDOM(): HTMLElement {
      const wrap = document.createElement('span');
      wrap.className = 'cm-remoteCaretAvatar';
      const badge = document.createElement('span');
      badge.className = 'cm-remoteCaretAvatar-badge';
      badge.title = this.peer.name;
      badge.style.background = this.peer.color;
      badge.style.pointerEvents = 'none';
      if (this.peer.avatarUrl) {
        const img = document.createElement('img');
        img.src = this.peer.avatarUrl;
        img.alt = '';
        badge.appendChild(img);
      } else {
        badge.textContent = (this.peer.name[0] ?? '?').toUpperCase();
      }
      wrap.appendChild(badge);
      return wrap;
    }
  }
  const ytext = collab.doc.getText('content');
  const build = (length: number) => {
    const carets: Array<{ pos: number; client: number; peer: Peer }> = [];
    for (const [client, state] of collab.awareness.getStates()) {
      if (client === collab.awareness.clientID) continue;
      const cursor = state.cursor as { head?: unknown } | undefined;
      const user = (state.user ?? {}) as Partial<Peer> & { image?: string };
      if (!cursor?.head) continue;
      const head = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(cursor.head), collab.doc);
      if (!head || head.type !== ytext || head.index > length) continue;
      carets.push({ pos: head.index, client, peer: { name: user.name ?? '', color: user.color ?? '#888', avatarUrl: user.image ?? user.avatarUrl } });
    }
    carets.sort((a, b) => a.pos - b.pos || a.client - b.client);
    return Decoration.set(carets.map((c) => Decoration.widget({ widget: new AvatarWidget(c.peer), side: 1 }).range(c.pos)));
  };
  return ViewPlugin.fromClass(
    class {
      decorations;
      private listener: (...args: unknown[]) => void;
      private destroyed = false;
      constructor(readonly view: EditorView) {
        this.decorations = build(view.state.doc.length);
        // Only others' changes redraw, and never inside an update (the binding writes the own cursor during one).
        this.listener = (...args: unknown[]) => {
          const { added = [], updated = [], removed = [] } = (args[0] ?? {}) as { added?: number[]; updated?: number[]; removed?: number[] };
          if (![...added, ...updated, ...removed].some((id) => id !== collab.awareness.clientID)) return;
          queueMicrotask(() => {
            if (!this.destroyed) this.view.dispatch({});
          });
        };
        collab.awareness.on('change', this.listener);
      }
      update() {
        this.decorations = build(this.view.state.doc.length);
      }
      destroy() {
        this.destroyed = true;
        collab.awareness.off('change', this.listener);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

export function LivePreviewEditor({
  initialValue,
  onChange,
  collab,
  autoFocus = false,
  ariaLabel,
  wikilinkCandidates,
  docPath,
  onAttachFile,
  loadMedia,
  apiRef,
}: LivePreviewEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const refs = useRef<Refs>({ onChange, candidates: wikilinkCandidates ?? [], docPath, onAttachFile, loadMedia });
  refs.current = { onChange, candidates: wikilinkCandidates ?? [], docPath, onAttachFile, loadMedia };
  const initial = useRef({ initialValue, autoFocus, ariaLabel, apiRef });
  initial.current = { initialValue, autoFocus, ariaLabel, apiRef };
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    let view: EditorView | null = null;
    let cancelled = false;
    Promise.all([loadEditor(), loadMath()]).then(
      ([cm, math]) => {
        if (cancelled || !host.current) return;
        const { initialValue: text, autoFocus: focus, ariaLabel: label, apiRef: api } = initial.current;
        const extensions = editorExtensions(cm, math, refs, label);
        let doc = text;
        if (collab) {
          const ytext = collab.doc.getText('content');
          const undoManager = new cm.Y.UndoManager(ytext);
          extensions.push(cm.keymap.of(cm.yUndoManagerKeymap), cm.yCollab(ytext, collab.awareness as never, { undoManager }), remoteCaretAvatars(cm, collab));
          doc = ytext.toString();
        } else {
          extensions.push(cm.history(), cm.keymap.of(cm.historyKeymap));
        }
        view = new cm.EditorView({ parent: host.current, state: cm.EditorState.create({ doc, extensions }) });
        if (api) api.current = editorApi(view);
        if (focus) view.focus();
      },
      (error: unknown) => setFailed(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      cancelled = true;
      const api = initial.current.apiRef;
      if (api) api.current = null;
      view?.destroy();
    };
  }, [collab]);

  return (
    <div className="vx-live-preview-editor min-h-0 flex-1" data-testid="live-preview-editor">
      {failed ? <p role="alert">{failed}</p> : null}
      <div ref={host} />
    </div>
  );
}
