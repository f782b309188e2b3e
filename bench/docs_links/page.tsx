// The documents' link, search, graph and comment-layer work on generated data, timed in the page.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { searchDocs } from '../../web/docs/search/search';
import { backlinksOf } from '../../web/docs/links/links';
import { DocGraphView } from '../../web/docs/links/graph-view';
import type { DocGraph } from '../../web/docs/links/graph';
import { indexText, layOutComments } from '../../web/docs/comments/text-ranges';
import type { DocComment } from '../../web/docs/comments/data';

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = 'plan roadmap sprint launch design review budget team meeting notes draft idea release metric goal risk owner scope update weekly'.split(' ');

function makeDocs(count: number, bytes: number) {
  const random = rng(7);
  const docs: { path: string; title: string; relPath: string; body: string }[] = [];
  for (let i = 0; i < count; i += 1) {
    const parts: string[] = [`# Note ${i}\n`];
    let size = parts[0].length;
    while (size < bytes) {
      const r = random();
      const word = r < 0.004 ? `[[Note ${Math.floor(random() * count)}]]` : r < 0.006 ? `[x](note-${Math.floor(random() * count)}.md)` : WORDS[Math.floor(random() * WORDS.length)];
      const sep = random() < 0.08 ? '\n' : ' ';
      parts.push(word + sep);
      size += word.length + 1;
    }
    docs.push({ path: `docs/folder-${i % 40}/note-${i}.md`, title: `Note ${i}`, relPath: `folder-${i % 40}/note-${i}.md`, body: parts.join('') });
  }
  return docs;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function time(fn: () => unknown, rounds: number): number {
  const samples: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    fn();
    samples.push(performance.now() - t0);
  }
  return median(samples);
}

async function searchAndBacklinks(rounds: number) {
  const docs = makeDocs(5000, 4096);
  const queries = ['b', 'bu', 'bud', 'budg', 'budge', 'budget', 'budget t', 'zzq'];
  // The first search lowers the bodies once; later keystrokes reuse them.
  searchDocs(docs, 'warm', 20);
  let qi = 0;
  const ours = time(() => searchDocs(docs, queries[qi++ % queries.length], 20), rounds * 4);
  qi = 0;
  const bare = time(() => {
    const q = queries[qi++ % queries.length];
    let n = 0;
    for (const d of docs) if (d.body.toLowerCase().indexOf(q) >= 0) n += 1;
    return n;
  }, rounds * 4);
  const target = docs[1234].path;
  const backlinks = time(() => backlinksOf(docs, target), rounds);
  const wiki = /\[\[([^\]]*)\]\]/g;
  const regexPass = time(() => {
    let n = 0;
    for (const d of docs) {
      wiki.lastIndex = 0;
      while (wiki.exec(d.body) !== null) n += 1;
    }
    return n;
  }, rounds);
  return { ours, bare, backlinks, regexPass };
}

async function graphFps(ms: number) {
  const random = rng(11);
  const nodes = Array.from({ length: 400 }, (_, i) => ({ id: `n${i}`, label: `note-${i}`, x: random() * 640, y: random() * 440, r: 6, color: 'faint' as const }));
  const edges = Array.from({ length: 800 }, () => ({ from: `n${Math.floor(random() * 400)}`, to: `n${Math.floor(random() * 400)}` }));
  const graph: DocGraph = { width: 640, height: 440, nodes, edges };
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  flushSync(() => root.render(<DocGraphView graph={graph} onOpen={() => {}} />));
  let frames = 0;
  const start = performance.now();
  await new Promise<void>((resolve) => {
    const step = () => {
      frames += 1;
      if (performance.now() - start < ms) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  const fps = (frames * 1000) / (performance.now() - start);
  root.unmount();
  host.remove();
  return fps;
}

function commentLayer(rounds: number) {
  // About 50 pages: 1,000 paragraphs of ~150 characters.
  const random = rng(3);
  const article = document.createElement('article');
  article.style.width = '720px';
  const paragraphs: string[] = [];
  for (let p = 0; p < 1000; p += 1) {
    const words: string[] = [];
    for (let w = 0; w < 24; w += 1) words.push(WORDS[Math.floor(random() * WORDS.length)]);
    paragraphs.push(`<p>Paragraph ${p}: ${words.slice(0, 8).join(' ')} <strong>${words[8]}</strong> ${words.slice(9).join(' ')}.</p>`);
  }
  article.innerHTML = paragraphs.join('');
  document.body.append(article);
  const text = article.textContent ?? '';
  const comments: DocComment[] = [];
  for (let i = 0; i < 200; i += 1) {
    const start = Math.floor((i / 200) * (text.length - 40));
    // Every fourth quote has moved since it was stored.
    const stored = i % 4 === 0 ? Math.max(0, start - 25) : start;
    comments.push({
      id: `c${i}`,
      path: 'docs/big.md',
      body: 'x',
      authorId: 'u',
      authorName: 'U',
      parentId: null,
      resolved: false,
      anchor: { quote: text.slice(start, start + 18), prefix: text.slice(Math.max(0, start - 32), start), suffix: text.slice(start + 18, start + 50), start: stored, end: stored + 18 },
      createdIso: '',
    });
  }
  const run = () => {
    const top = article.getBoundingClientRect().top;
    const laid = layOutComments(indexText(article), comments, 'c10', (range) => range.getBoundingClientRect().top - top);
    CSS.highlights.set('doc-comment', new Highlight(...laid.ranges));
    CSS.highlights.set('doc-comment-active', new Highlight(...laid.active));
    return laid.markers.length;
  };
  const markers = run();
  const ms = time(run, rounds);
  article.remove();
  return { ms, markers };
}

declare global {
  interface Window {
    runBench(rounds: number): Promise<unknown>;
  }
}

window.runBench = async (rounds: number) => {
  const search = await searchAndBacklinks(rounds);
  const fps = await graphFps(2000);
  const layer = commentLayer(rounds);
  return { ...search, fps, layer };
};
