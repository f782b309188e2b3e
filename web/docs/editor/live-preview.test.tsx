import { act, render, waitFor } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { giveRangesClientRects } from '../../app/testing/dom-layout';
import { loadEditor } from '../../app/vendor';
import { blockPieces, diagramHash, inlinePieces, type PreviewPiece } from './live-preview';
import { LivePreviewEditor, type EditorApi } from './LivePreviewEditor';

giveRangesClientRects();

// The local cloud and the editor take a while on a busy machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

const cm = await loadEditor();

/** The preview of `marked` ("¦" marks the cursor) as short strings: kind and covered text. */
function preview(marked: string): string[] {
  const cursor = marked.indexOf('¦');
  const doc = marked.replace('¦', '');
  const state = cm.EditorState.create({
    doc,
    selection: { anchor: cursor < 0 ? doc.length + 0 : cursor },
    extensions: [cm.markdown({ base: cm.markdownLanguage })],
  });
  const tree = cm.ensureSyntaxTree(state, doc.length, 5000)!;
  // No cursor in the text: a selection far from everything (an empty line at the end).
  const ranges = cursor < 0 ? [] : state.selection.ranges;
  const text = (p: { from: number; to: number }) => doc.slice(p.from, p.to);
  const describe = (p: PreviewPiece): string => {
    switch (p.type) {
      case 'mark':
        return `${p.cls}:${text(p)}`;
      case 'line':
        return `line ${p.cls}:${doc.slice(p.from, doc.indexOf('\n', p.from) < 0 ? undefined : doc.indexOf('\n', p.from))}`;
      case 'hide':
        return `hide:${text(p)}`;
      case 'checkbox':
        return `checkbox ${p.checked ? 'on' : 'off'}:${text(p)}`;
      case 'math':
        return `math ${p.tex}`;
      case 'media':
        return `media ${p.spec.src} ${p.spec.label} ${p.spec.width}x${p.spec.height} ${p.spec.media}`;
      case 'bullet':
        return `bullet:${text(p)}`;
    }
  };
  return [
    ...inlinePieces(state, tree, [{ from: 0, to: doc.length }], ranges).map(describe),
    ...blockPieces(state, tree, ranges).map((p) => `${p.type}:${'tex' in p ? p.tex : 'code' in p ? p.code : text(p)}`),
  ].sort();
}

describe('live preview pieces', () => {
  it.each([
    ['a **bold** b', ['cm-lp-strong:**bold**', 'hide:**', 'hide:**']],
    ['a **bo¦ld** b', ['cm-lp-mark:**', 'cm-lp-mark:**', 'cm-lp-strong:**bold**']],
    ['## Head\n\nx¦', ['cm-lp-h2:## Head', 'hide:## ']],
    ['## He¦ad', ['cm-lp-h2:## Head', 'cm-lp-mark:##']],
    ['see [docs](a.md)', ['cm-lp-link:docs', 'hide:[', 'hide:](a.md)']],
    ['see [do¦cs](a.md)', []],
    ['go http://x.io now', ['cm-lp-link:http://x.io']],
    ['- [ ] task', ['checkbox off:[ ]', 'hide:- ']],
    ['- [X] done\n\nx¦', ['checkbox on:[X]', 'hide:- ']],
    ['- [ ] ta¦sk', []],
    ['- item\n* other', ['bullet:*', 'bullet:-']],
    ['1. one', []],
    ['> quote\n> more', ['hide:> ', 'hide:> ', 'line cm-lp-quote-line:> more', 'line cm-lp-quote-line:> quote']],
    ['```js\ncode\n```', ['hide:```', 'hide:```', 'hide:js', 'line cm-lp-code-line:```', 'line cm-lp-code-line:```js', 'line cm-lp-code-line:code']],
    ['```js\nco¦de\n```', ['line cm-lp-code-line:```', 'line cm-lp-code-line:```js', 'line cm-lp-code-line:code']],
    ['a ==hi== b', ['cm-lp-highlight:hi', 'hide:==', 'hide:==']],
    ['a ==h¦i== b', ['cm-lp-highlight:hi', 'cm-lp-mark:==', 'cm-lp-mark:==']],
    ['a `==no==` \\==no==', ['cm-lp-code:`==no==`', 'hide:`', 'hide:`']],
    ['a [[Plan]] b', ['cm-lp-wikilink:Plan', 'hide:[[', 'hide:]]']],
    ['a [[Pl¦an]] b', ['cm-lp-wikilink:[[Plan]]']],
    ['math $x^2$ here', ['math x^2']],
    ['math $x^¦2$ here', ['cm-lp-math-src:$x^2$']],
    ['costs $5 and $ 6', []],
    ['![photo|320x200](a/b.png)', ['media a/b.png photo 320x200 image']],
    ['![clip](https://x.io/v.mp4)', ['media https://x.io/v.mp4 clip nullxnull video']],
    ['![ph¦oto](a.png)', []],
    ['text\n\n---\n\nmore', ['rule:---']],
    ['text\n\n-¦--\n', []],
    ['```mermaid\ngraph TD; A-->B\n```', ['mermaid:graph TD; A-->B']],
    ['$$\nx^2\n$$', ['math-block:x^2']],
    ['a $$x$$', []],
    ['$$\nx¦\n$$', []],
  ])('%j', (marked, pieces) => {
    expect(preview(marked)).toEqual([...pieces].sort());
  });

  // The same dollar rule as the reading view: prices stay text, formulas are drawn.
  it.each([
    ['It costs $5 and $10 today.', []],
    ['$x$ and $a+b$', ['math x', 'math a+b']],
    ['a $5 fee, then $x$', ['math x']],
    ['$ x$ stays text', []],
    ['$x $ stays text', []],
    ['a $x$5 total', []],
    ['prices $5,$6 each', []],
    ['escaped \\$x\\$ stays text', []],
    ['a $x\nand$ b', []],
    ['`$5 and $10` in code', ['cm-lp-code:`$5 and $10`', 'hide:`', 'hide:`']],
  ])('reads inline maths in %j', (marked, pieces) => {
    expect(preview(marked)).toEqual([...pieces].sort());
  });

  it('diagram ids hash like 31·h + c in 32 bits', () => {
    expect(diagramHash('')).toBe(0);
    expect(diagramHash('ab')).toBe(97 * 31 + 98);
    expect(diagramHash('x'.repeat(40))).toBeLessThan(2 ** 31 + 1);
  });
});

async function mount(props: Partial<Parameters<typeof LivePreviewEditor>[0]> = {}) {
  const apiRef = createRef<EditorApi | null>() as { current: EditorApi | null };
  const onChange = vi.fn();
  const utils = render(<LivePreviewEditor initialValue="" onChange={onChange} apiRef={apiRef} ariaLabel="Markdown editor" {...props} />);
  await waitFor(() => expect(apiRef.current).not.toBeNull());
  const content = utils.container.querySelector('.cm-content') as HTMLElement;
  const view = cm.EditorView.findFromDOM(content)!;
  return { ...utils, apiRef, onChange, content, view };
}

describe('LivePreviewEditor', () => {
  it('labels its content and draws tasks, math and bullets', async () => {
    const { content, view } = await mount({ initialValue: '# T\n\n- [ ] task\n- item\n\n$x^2$\n' });
    expect(content.getAttribute('aria-label')).toBe('Markdown editor');
    view.dispatch({ selection: { anchor: 0 } });
    expect(content.querySelector('.cm-lp-math-inline .katex')).not.toBeNull();
    expect(content.querySelector('.cm-lp-bullet')?.textContent).toBe('•');
    const box = content.querySelector('input.cm-lp-checkbox') as HTMLInputElement;
    expect(box.checked).toBe(false);
  });

  it('a pressed checkbox writes the marker without moving the cursor', async () => {
    const { content, view, onChange } = await mount({ initialValue: 'x\n- [ ] task\n' });
    view.dispatch({ selection: { anchor: 0 } });
    const box = content.querySelector('input.cm-lp-checkbox') as HTMLInputElement;
    box.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe('x\n- [x] task\n');
    expect(onChange).toHaveBeenLastCalledWith('x\n- [x] task\n');
    expect(view.state.selection.main.head).toBe(0);
    (content.querySelector('input.cm-lp-checkbox') as HTMLInputElement).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe('x\n- [ ] task\n');
  });

  it('the API inserts snippets on their own line and runs commands on the selection', async () => {
    const { apiRef, view } = await mount({ initialValue: 'ab' });
    view.dispatch({ selection: { anchor: 2 } });
    act(() => apiRef.current!.insertSnippet('![x](y.png)'));
    expect(view.state.doc.toString()).toBe('ab\n![x](y.png)\n');
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    view.dispatch({ selection: { anchor: 0, head: 2 } });
    expect(apiRef.current!.getSelectionText()).toBe('ab');
    act(() => apiRef.current!.runCommand('bold'));
    expect(view.state.doc.toString()).toBe('**ab**\n![x](y.png)\n');
    expect(apiRef.current!.getSelectionText()).toBe('ab');
    act(() => apiRef.current!.replaceSelection('cd'));
    expect(view.state.doc.toString()).toBe('**cd**\n![x](y.png)\n');
    expect(view.state.selection.main.head).toBe(4);
  });

  it('completes [[ with a relative link to the chosen document', async () => {
    const candidates = [
      { slug: 'c', title: 'Cee page', path: 'docs/c.md', body: '' },
      { slug: 'other', title: 'Other', path: 'docs/other.md', body: '' },
    ];
    const { view } = await mount({ initialValue: '', wikilinkCandidates: candidates, docPath: 'docs/a/b.md' });
    view.focus();
    view.dispatch({ changes: { from: 0, insert: 'see [[ce' }, selection: { anchor: 8 }, userEvent: 'input.type' });
    const { startCompletion, currentCompletions, acceptCompletion } = cm;
    startCompletion(view);
    await waitFor(() => expect(currentCompletions(view.state).map((c) => c.label)).toEqual(['Cee page']));
    await waitFor(() => {
      acceptCompletion(view);
      expect(view.state.doc.toString()).toBe('see [Cee page](../c.md)');
    });
  });

  it('hands pasted files to the attach handler, in order', async () => {
    const onAttachFile = vi.fn();
    const { content } = await mount({ onAttachFile });
    const files = [new File(['a'], 'a.png', { type: 'image/png' }), new File(['b'], 'b.pdf')];
    const event = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    event.clipboardData = { files, items: [] };
    content.dispatchEvent(event);
    expect(onAttachFile.mock.calls.map(([f]) => (f as File).name)).toEqual(['a.png', 'b.pdf']);
    expect(event.defaultPrevented).toBe(true);
  });

  it('edits the shared text when given a collaboration pair', async () => {
    const doc = new cm.Y.Doc();
    doc.getText('content').insert(0, 'shared');
    const listeners = new Set<(...args: unknown[]) => void>();
    const states = new Map<number, Record<string, unknown>>([[doc.clientID, {}]]);
    const awareness = {
      doc,
      clientID: doc.clientID,
      getStates: () => states,
      getLocalState: () => states.get(doc.clientID) ?? null,
      setLocalStateField: (field: string, value: unknown) => states.set(doc.clientID, { ...states.get(doc.clientID), [field]: value }),
      on: (_: 'change', handler: (...args: unknown[]) => void) => listeners.add(handler),
      off: (_: 'change', handler: (...args: unknown[]) => void) => listeners.delete(handler),
    };
    const { view, content } = await mount({ initialValue: 'ignored', collab: { doc, awareness } });
    expect(view.state.doc.toString()).toBe('shared');
    view.dispatch({ changes: { from: 6, insert: '!' } });
    expect(doc.getText('content').toString()).toBe('shared!');
    // A peer's caret shows as a badge.
    const head = cm.Y.createRelativePositionFromTypeIndex(doc.getText('content'), 2);
    states.set(999, { user: { name: 'bo', color: 'rgb(1, 2, 3)' }, cursor: { anchor: head, head } });
    act(() => listeners.forEach((l) => l({ added: [999], updated: [], removed: [] }, 'remote')));
    const badge = content.querySelector('.cm-remoteCaretAvatar-badge') as HTMLElement;
    expect(badge.textContent).toBe('B');
    expect(badge.title).toBe('bo');
  });
});
