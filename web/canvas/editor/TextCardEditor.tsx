// The text editor of a card: CodeMirror over the card's shared text. Loaded
// on first use (see lazy-text-card-editor.tsx), with the editor libraries.
import { useEffect, useRef } from 'react';
import * as E from '../../app/vendor/editor';
import type { CanvasUndoManager } from '../undo';

export interface TextCardEditorProps {
  text: E.Y.Text;
  history: CanvasUndoManager;
  label: string;
  onUndo: () => void;
  onRedo: () => void;
  onDone: () => void;
  className?: string;
}

export function TextCardEditor({ text, history, label, onUndo, onRedo, onDone, className }: TextCardEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const handlers = useRef({ onUndo, onRedo, onDone });
  handlers.current = { onUndo, onRedo, onDone };

  useEffect(() => {
    const parent = host.current;
    if (!parent) return undefined;
    const keys = E.keymap.of([
      { key: 'Escape', run: () => (handlers.current.onDone(), true) },
      { key: 'Mod-z', run: () => (handlers.current.onUndo(), true), preventDefault: true },
      { key: 'Mod-y', run: () => (handlers.current.onRedo(), true), preventDefault: true },
      { key: 'Mod-Shift-z', run: () => (handlers.current.onRedo(), true), preventDefault: true },
    ]);
    const view = new E.EditorView({
      parent,
      state: E.EditorState.create({
        doc: text.toString(),
        selection: { anchor: text.length },
        extensions: [
          E.Prec.highest(keys),
          E.keymap.of(E.defaultKeymap),
          E.markdown(),
          E.EditorView.lineWrapping,
          E.yCollab(text, null, { undoManager: false }),
          E.EditorView.contentAttributes.of({ 'aria-label': label }),
          E.EditorView.theme({
            '&': { height: '100%', backgroundColor: 'transparent', fontFamily: 'ui-sans-serif, system-ui, sans-serif' },
            '.cm-scroller': { overflow: 'auto', fontFamily: 'inherit' },
            '.cm-content': { padding: '8px 12px' },
            '&.cm-focused': { outline: 'none' },
          }),
        ],
      }),
    });
    // Typing is recorded by the canvas history, so that one undo list covers the board and the text.
    const origin = view.state.facet(E.ySyncFacet);
    history.addTrackedOrigin(origin);
    view.focus();
    return () => {
      history.removeTrackedOrigin(origin);
      view.destroy();
    };
  }, [text, history, label]);

  return (
    <div
      ref={host}
      data-slot="canvas-text-editor"
      className={`nodrag nopan nowheel h-full w-full cursor-text ${className ?? ''}`}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    />
  );
}
