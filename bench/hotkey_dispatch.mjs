// One key event through the hotkey dispatcher with 200 registrations against the same event with
// one registration, in the same run. Goal: <= 5x.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import ts from 'typescript';
import { repoRoot } from '../e2e/browser/harness.mjs';

const REGISTRATIONS = Number(process.env.BENCH_REGISTRATIONS || 200);
const EVENTS = Number(process.env.BENCH_EVENTS || 20_000);
const RUNS = Number(process.env.BENCH_RUNS || 31);
const GOAL = 5;

const dir = mkdtempSync(join(tmpdir(), 'hotkey-bench-'));
try {
  for (const name of ['spec', 'registry']) {
    const source = readFileSync(`${repoRoot}/web/app/hotkeys/${name}.ts`, 'utf8');
    const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
    writeFileSync(join(dir, `${name}.mjs`), outputText.replace(/from '\.\/spec'/g, "from './spec.mjs'"));
  }
  const { createHotkeyRegistry } = await import(pathToFileURL(join(dir, 'registry.mjs')).href);

  const keys = 'abcdefghijlmnopqrstuvwxyz'.split('');
  const specFor = (n) => `${n % 2 ? 'mod+' : ''}${n % 3 === 0 ? 'shift+' : ''}${keys[n % keys.length]}`;
  let hits = 0;
  const one = createHotkeyRegistry(false);
  one.register('mod+k', () => void hits++);
  const many = createHotkeyRegistry(false);
  for (let n = 0; n < REGISTRATIONS - 1; n++) many.register(specFor(n), () => void hits++);
  many.register('mod+k', () => void hits++);

  const event = () => ({
    key: 'k',
    code: 'KeyK',
    ctrlKey: true,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    isComposing: false,
    defaultPrevented: false,
    target: null,
    preventDefault() {
      this.defaultPrevented = true;
    },
  });
  const events = Array.from({ length: EVENTS }, event);
  const time = (registry) => {
    for (const e of events) e.defaultPrevented = false;
    const start = performance.now();
    for (const e of events) registry.dispatch(e);
    return performance.now() - start;
  };
  for (let i = 0; i < 5; i++) {
    time(one);
    time(many);
  }
  const a = [];
  const b = [];
  for (let i = 0; i < RUNS; i++) {
    if (i % 2) {
      b.push(time(one));
      a.push(time(many));
    } else {
      a.push(time(many));
      b.push(time(one));
    }
  }
  const median = (s) => [...s].sort((x, y) => x - y)[Math.floor(s.length / 2)];
  const perMany = (median(a) / EVENTS) * 1000;
  const perOne = (median(b) / EVENTS) * 1000;
  const ratio = perMany / perOne;
  console.log(
    `hotkey dispatch: ${REGISTRATIONS} registrations ${perMany.toFixed(3)} us per event | 1 registration ${perOne.toFixed(3)} us | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x) [${hits} handled]`,
  );
  if (ratio > GOAL) process.exitCode = 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
