// The page of bench/docs-render.mjs: renders documents with MarkdownView or
// with react-markdown and remark-gfm alone, applies remote edits to a live
// view, and times the line difference against the text-difference library's
// line mode, all in the page itself.
import '../../web/app/theme.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import DiffMatchPatch from 'diff-match-patch';
import { useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import * as Y from 'yjs';
import { parseFrontMatter } from '../../web/app/docs/markdown-meta';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { CONTENT_TEXT } from '../../web/docs/collab/codecs';
import { createCollabPair, type CollabPair } from '../../web/docs/collab/provider';
import { lineDiff } from '../../web/docs/history/line-diff';
import { useSharedText } from '../../web/docs/view/live-view';
import { loadMarkdownPlugins, MarkdownView } from '../../web/docs/view/MarkdownView';
import { SectionCaretMarkers } from '../../web/docs/view/SectionCaretMarkers';

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
const queryClient = new QueryClient();
let root: Root | null = null;

function host(): HTMLElement {
  root?.unmount();
  const element = document.createElement('div');
  element.style.cssText = 'width:900px';
  document.body.replaceChildren(element);
  root = createRoot(element);
  return element;
}

function Providers({ children }: { children: React.ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
}

function view(kind: 'ours' | 'plain', text: string) {
  return kind === 'ours' ? (
    <MarkdownView content={text} docPath="docs/bench.md" projectId="" repositoryId="" />
  ) : (
    <Markdown remarkPlugins={[remarkGfm]}>{text}</Markdown>
  );
}

/** Renders `text` once from nothing to its painted frame; milliseconds. */
async function renderOnce(kind: 'ours' | 'plain', text: string): Promise<number> {
  host();
  await painted();
  const started = performance.now();
  flushSync(() => root!.render(<Providers>{view(kind, text)}</Providers>));
  await painted();
  return performance.now() - started;
}

// --- Remote edits to a live view, and the same text re-rendered plainly.

let setPlain: ((text: string) => void) | null = null;

function PlainView({ initial }: { initial: string }) {
  const [text, setText] = useState(initial);
  setPlain = setText;
  return <MarkdownView content={parseFrontMatter(text).content} docPath="docs/bench.md" projectId="" repositoryId="" />;
}

/** The live view's rendering path: the shared text observed, front matter cut, carets placed. */
function LiveView({ collab }: { collab: CollabPair }) {
  const text = useSharedText(collab) ?? '';
  const container = useRef<HTMLDivElement>(null);
  return (
    <div ref={container} className="relative">
      <MarkdownView content={parseFrontMatter(text).content} docPath="docs/bench.md" projectId="" repositoryId="" />
      <SectionCaretMarkers carets={[]} text={text} containerRef={container} />
    </div>
  );
}

async function remoteEdits(kind: 'live' | 'plain', text: string, count: number): Promise<number[]> {
  host();
  const times: number[] = [];
  if (kind === 'plain') {
    flushSync(() => root!.render(<Providers><PlainView initial={text} /></Providers>));
    await painted();
    let current = text;
    for (let i = 0; i < count; i += 1) {
      const at = Math.floor(current.length / 2);
      current = `${current.slice(0, at)}x${current.slice(at)}`;
      const started = performance.now();
      flushSync(() => setPlain!(current));
      await painted();
      times.push(performance.now() - started);
    }
    return times;
  }
  const collab = createCollabPair();
  const remote = new Y.Doc();
  remote.getText(CONTENT_TEXT).insert(0, text);
  Y.applyUpdate(collab.doc, Y.encodeStateAsUpdate(remote));
  flushSync(() => root!.render(<Providers><LiveView collab={collab} /></Providers>));
  await painted();
  for (let i = 0; i < count; i += 1) {
    const shared = remote.getText(CONTENT_TEXT);
    const before = Y.encodeStateVector(remote);
    shared.insert(Math.floor(shared.length / 2), 'x');
    const update = Y.encodeStateAsUpdate(remote, before);
    const started = performance.now();
    flushSync(() => Y.applyUpdate(collab.doc, update));
    await painted();
    times.push(performance.now() - started);
  }
  return times;
}

// --- Line differences.

let kept: unknown = null;

function diffOnce(kind: 'ours' | 'library', oldText: string, newText: string): number {
  const started = performance.now();
  if (kind === 'ours') {
    kept = lineDiff(oldText, newText);
  } else {
    const dmp = new DiffMatchPatch();
    const encoded = dmp.diff_linesToChars_(oldText, newText);
    const diffs = dmp.diff_main(encoded.chars1, encoded.chars2, false);
    dmp.diff_charsToLines_(diffs, encoded.lineArray);
    kept = diffs;
  }
  return performance.now() - started;
}

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}

window.bench = { renderOnce, remoteEdits, diffOnce, release: () => (kept = null) } as unknown as Window['bench'];
void loadMarkdownPlugins().then(() => {
  document.documentElement.dataset.benchReady = 'yes';
});
