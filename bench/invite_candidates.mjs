// Invite-candidate filtering per keystroke over a directory of 10,000 users, in headless Chromium,
// against a plain substring scan of the same names in the same page and run. Goal: <= 3x.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { launchChromium, repoRoot } from '../e2e/browser/harness.mjs';

const USERS = Number(process.env.BENCH_USERS || 10_000);
const RUNS = Number(process.env.BENCH_RUNS || 31);
const GOAL = 3;

// The rules module as the page runs it (it imports nothing at run time).
const source = readFileSync(`${repoRoot}/web/app/members/rules.ts`, 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto('about:blank');
  const result = await page.evaluate(
    async ({ code, users, runs }) => {
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      const { inviteCandidates } = await import(url);
      const syllables = ['ka', 'ri', 'to', 'mo', 'sa', 'ne', 'lu', 'vi', 'da', 'po', 'el', 'an'];
      const word = (n, parts) => Array.from({ length: parts }, (_, i) => syllables[(n * (i + 7) + i * 5) % syllables.length]).join('');
      const directory = Array.from({ length: users }, (_, n) => ({
        id: `u${n}`,
        userId: `u${n}`,
        name: `${word(n, 3)} ${word(n + 3, 4)}`.replace(/^./, (c) => c.toUpperCase()),
        accountName: `${word(n + 11, 3)}${n}`,
      }));
      const names = directory.map((user) => user.name);
      const exclude = new Set(directory.slice(0, 40).map((user) => user.userId));
      // Typing a name that matches nobody: every keystroke scans the whole directory.
      const typed = '@zqxv wyk';
      const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1));
      const time = (fn) => {
        const start = performance.now();
        for (const entry of keystrokes) fn(entry);
        return performance.now() - start;
      };
      let sink = 0;
      const candidates = () => time((entry) => (sink += inviteCandidates(directory, entry, exclude).length));
      const plain = () => time((entry) => (sink += names.filter((name) => name.includes(entry)).length));
      for (let i = 0; i < 5; i++) {
        candidates();
        plain();
      }
      const a = [];
      const b = [];
      for (let i = 0; i < runs; i++) {
        if (i % 2) {
          b.push(plain());
          a.push(candidates());
        } else {
          a.push(candidates());
          b.push(plain());
        }
      }
      const median = (s) => [...s].sort((x, y) => x - y)[Math.floor(s.length / 2)];
      return { candidates: median(a) / keystrokes.length, plain: median(b) / keystrokes.length, sink };
    },
    { code: outputText, users: USERS, runs: RUNS },
  );
  const ratio = result.candidates / result.plain;
  console.log(
    `invite candidates: ${USERS} users, per keystroke median ${result.candidates.toFixed(3)} ms | plain substring scan ${result.plain.toFixed(3)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x)`,
  );
  if (ratio > GOAL) process.exitCode = 1;
} finally {
  await browser.close();
}
