// The page of bench/docs-editor.mjs: mounts the document editor's own
// extensions, or a plain CodeMirror of the same Markdown language, and
// times keystrokes, cursor moves and opening in the page itself.
import '../../web/app/theme.css';
import { loadEditor, loadMath } from '../../web/app/vendor';
import { editorExtensions } from '../../web/docs/editor/LivePreviewEditor';
import type { WikilinkCandidate } from '../../web/docs/editor/wikilinks';

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

async function mount(kind: 'live' | 'plain', doc: string, candidateCount = 0) {
  const [cm, math] = await Promise.all([loadEditor(), loadMath()]);
  const host = document.createElement('div');
  host.style.cssText = 'width:900px;height:700px;overflow:auto';
  document.body.replaceChildren(host);
  const candidates: WikilinkCandidate[] = Array.from({ length: candidateCount }, (_, i) => ({
    slug: `note-${i}`,
    title: `Note ${i}`,
    path: `docs/notes/note-${i}.md`,
    body: '',
  }));
  const refs = { current: { onChange: () => {}, candidates, docPath: 'docs/bench.md', onAttachFile: undefined, loadMedia: undefined } };
  const extensions =
    kind === 'live'
      ? [...editorExtensions(cm, math, refs, 'Markdown editor'), cm.history()]
      : [cm.EditorView.lineWrapping, cm.markdown({ base: cm.markdownLanguage }), cm.keymap.of([...cm.markdownKeymap, ...cm.defaultKeymap]), cm.history()];
  const started = performance.now();
  const view = new cm.EditorView({ parent: host, state: cm.EditorState.create({ doc, extensions }) });
  await painted();
  return { cm, view, openMs: performance.now() - started };
}

async function keystrokes(view: import('@codemirror/view').EditorView, at: number, count: number, text = 'a'): Promise<number[]> {
  const times: number[] = [];
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  await painted();
  for (let i = 0; i < count; i += 1) {
    const pos = view.state.selection.main.head;
    const started = performance.now();
    view.dispatch({ changes: { from: pos, insert: text }, selection: { anchor: pos + text.length }, userEvent: 'input.type' });
    await painted();
    times.push(performance.now() - started);
  }
  return times;
}

async function cursorMoves(view: import('@codemirror/view').EditorView, count: number): Promise<number[]> {
  const times: number[] = [];
  const start = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).from;
  view.dispatch({ selection: { anchor: start }, scrollIntoView: true });
  await painted();
  for (let i = 0; i < count; i += 1) {
    const line = view.state.doc.lineAt(view.state.selection.main.head);
    const next = line.number < view.state.doc.lines ? view.state.doc.line(line.number + 1) : view.state.doc.line(1);
    const started = performance.now();
    view.dispatch({ selection: { anchor: Math.min(next.to, next.from + 3) } });
    await painted();
    times.push(performance.now() - started);
  }
  return times;
}

Object.assign(window, {
  bench: {
    async typing(kind: 'live' | 'plain', doc: string, count: number) {
      const { view } = await mount(kind, doc);
      const times = await keystrokes(view, Math.floor(doc.length / 2), count);
      view.destroy();
      return times;
    },
    async moves(kind: 'live' | 'plain', doc: string, count: number) {
      const { view } = await mount(kind, doc);
      const times = await cursorMoves(view, count);
      view.destroy();
      return times;
    },
    async open(kind: 'live' | 'plain', doc: string) {
      const { view, openMs } = await mount(kind, doc);
      view.destroy();
      return openMs;
    },
    /** The second "[" of "[[" at the end of a line, with or without completion candidates. */
    async wikilink(candidateCount: number, doc: string, count: number) {
      const { view } = await mount('live', doc, candidateCount);
      const times: number[] = [];
      for (let i = 0; i < count; i += 1) {
        view.dispatch({ changes: { from: view.state.doc.length, insert: '\n[' }, selection: { anchor: view.state.doc.length + 2 } });
        await painted();
        times.push(...(await keystrokes(view, view.state.doc.length, 1, '[')));
      }
      view.destroy();
      return times;
    },
  },
});
document.documentElement.dataset.benchReady = 'yes';
