// Quick-open ranking per keystroke over 10,000 issues and 500 documents, in headless Chromium,
// against a plain substring scan of the same labels in the same page and run.
// Goals: <= 3x the plain scan, and under 16 ms per keystroke.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { launchChromium, repoRoot } from '../e2e/browser/harness.mjs';

const ISSUES = Number(process.env.BENCH_ISSUES || 10_000);
const DOCS = Number(process.env.BENCH_DOCS || 500);
const RUNS = Number(process.env.BENCH_RUNS || 31);
const GOAL_RATIO = 3;
const GOAL_MS = 16;

// The ranking module as the page runs it (it imports only types).
const source = readFileSync(`${repoRoot}/web/app/quick-open/ranking.ts`, 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto('about:blank');
  const result = await page.evaluate(
    async ({ code, issues, docs, runs }) => {
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      const { rankItems } = await import(url);
      const words = ['login', 'sync', 'board', 'sprint', 'crash', 'cache', 'render', 'token', 'upload', 'search', 'theme', 'retry'];
      const word = (n, k) => words[(n * (k + 3) + k * 7) % words.length];
      const items = [];
      for (let n = 0; n < issues; n++) {
        items.push({ id: `issue:${n}`, kind: 'issue', label: `#${n + 1} Fix ${word(n, 1)} ${word(n, 2)} when ${word(n, 3)}`, hint: `repo-${n % 7}`, href: `/issues/${n}` });
      }
      for (let n = 0; n < docs; n++) {
        items.push({ id: `doc:${n}`, kind: 'doc', label: `${word(n, 4)} notes ${n}`, hint: `guides/${word(n, 5)}-${n}.md`, href: `/docs/${n}` });
      }
      const labels = items.map((item) => item.label.toLowerCase());
      // A query that few labels hold: every keystroke walks the whole list, most of it to the in-order test.
      const typed = 'fix zqx';
      const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1));
      const time = (fn) => {
        const start = performance.now();
        for (const entry of keystrokes) fn(entry);
        return performance.now() - start;
      };
      let sink = 0;
      const ranked = () => time((entry) => (sink += rankItems(items, entry, []).length));
      const plain = () =>
        time((entry) => {
          const q = entry.trim().toLowerCase();
          sink += labels.filter((label) => label.includes(q)).slice(0, 8).length;
        });
      for (let i = 0; i < 5; i++) {
        ranked();
        plain();
      }
      const a = [];
      const b = [];
      for (let i = 0; i < runs; i++) {
        if (i % 2) {
          b.push(plain());
          a.push(ranked());
        } else {
          a.push(ranked());
          b.push(plain());
        }
      }
      const median = (s) => [...s].sort((x, y) => x - y)[Math.floor(s.length / 2)];
      return { ranked: median(a) / keystrokes.length, plain: median(b) / keystrokes.length, sink };
    },
    { code: outputText, issues: ISSUES, docs: DOCS, runs: RUNS },
  );
  const ratio = result.ranked / result.plain;
  console.log(
    `quick-open ranking: ${ISSUES} issues + ${DOCS} documents, per keystroke median ${result.ranked.toFixed(3)} ms (goal < ${GOAL_MS} ms) | plain substring scan ${result.plain.toFixed(3)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL_RATIO}x)`,
  );
  if (ratio > GOAL_RATIO || result.ranked >= GOAL_MS) process.exitCode = 1;
} finally {
  await browser.close();
}
