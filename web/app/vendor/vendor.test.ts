import { describe, expect, it } from 'vitest';
import { cachedLoader, loadEditor, loadHighlight, loadMath } from '.';

describe('vendor loaders', () => {
  it('hand every caller the same module, loaded once', async () => {
    const [first, second] = await Promise.all([loadMath(), loadMath()]);
    expect(first).toBe(second);
    expect(loadHighlight()).toBe(loadHighlight());
  });

  it('try again after a failed load', async () => {
    let calls = 0;
    const load = cachedLoader(async () => {
      calls += 1;
      if (calls === 1) throw new Error('chunk fetch failed');
      return 'module';
    });
    await expect(load()).rejects.toThrow('chunk fetch failed');
    await expect(load()).resolves.toBe('module');
    await expect(load()).resolves.toBe('module');
    expect(calls).toBe(2);
  });

  it('math renders TeX to markup and reports bad input as a parse error', async () => {
    const { renderToString, ParseError } = await loadMath();
    expect(renderToString('x^2')).toContain('class="katex"');
    expect(() => renderToString('\\frac{1}', { throwOnError: true })).toThrow(ParseError);
  });

  it('highlighting knows the registered languages by name and alias, and only those', async () => {
    const { hljs } = await loadHighlight();
    expect(hljs.highlight('const x: number = 1;', { language: 'ts' }).value).toContain('hljs-keyword');
    for (const alias of ['js', 'sh', 'html', 'yml', 'py', 'rs', 'c++', 'golang']) expect(hljs.getLanguage(alias), alias).toBeDefined();
    expect(hljs.getLanguage('haskell')).toBeUndefined();
  });

  it('the editor module builds a markdown editor', async () => {
    const { EditorState, EditorView, markdown, history, keymap, defaultKeymap, searchKeymap, autocompletion } = await loadEditor();
    const parent = document.createElement('div');
    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: '# Title\n\nSome *text*',
        extensions: [markdown(), history(), autocompletion(), keymap.of([...defaultKeymap, ...searchKeymap])],
      }),
    });
    view.dispatch({ changes: { from: view.state.doc.length, insert: '!' } });
    expect(view.state.doc.toString()).toBe('# Title\n\nSome *text*!');
    expect(parent.querySelector('.cm-content')?.textContent).toContain('Title');
    view.destroy();
  });

  it('the editor module binds a shared Yjs text to an editor', async () => {
    const { EditorState, EditorView, Y, yCollab } = await loadEditor();
    const doc = new Y.Doc();
    const text = doc.getText('content');
    text.insert(0, 'shared');
    const states = new Map<number, Record<string, unknown>>();
    const awareness = { doc, clientID: doc.clientID, getStates: () => states, getLocalState: () => null, setLocalStateField: () => {}, on: () => {}, off: () => {} };
    const view = new EditorView({
      parent: document.createElement('div'),
      state: EditorState.create({ doc: text.toString(), extensions: [yCollab(text, awareness as never)] }),
    });
    view.dispatch({ changes: { from: 6, insert: '!' } });
    expect(text.toString()).toBe('shared!');
    text.insert(0, '> ');
    expect(view.state.doc.toString()).toBe('> shared!');
    view.destroy();
  });
});
