// The delimited-text codec on a 10 MB CSV, each against a plain baseline on
// the same text measured in the same run:
//   parseDelimited       ≤ 3× splitting on line breaks and commas
//   serializeDelimited   ≤ 2× joining the grid without quoting
// Prints the best of BENCH_ROUNDS rounds for each and the ratio.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const ROUNDS = Number(process.env.BENCH_ROUNDS || 7);

const server = await createServer({
  configFile: false,
  root,
  logLevel: 'silent',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  optimizeDeps: { noDiscovery: true, include: [] },
});
let failed = false;
try {
  const codec = await server.ssrLoadModule('/web/app/sheets/codec.ts');

  // About 10 MB: 20 columns of words, numbers and a few quoted cells.
  const lines = [];
  let size = 0;
  for (let r = 0; size < 10_000_000; r += 1) {
    const cells = [];
    for (let c = 0; c < 20; c += 1) {
      if (c === 7 && r % 10 === 0) cells.push('"quoted, with ""marks"""');
      else cells.push(c % 2 ? `${r * 31 + c}` : `word${c}-${r % 97}`);
    }
    const line = cells.join(',');
    lines.push(line);
    size += line.length + 1;
  }
  const text = lines.join('\n');

  const best = (fn) => {
    let min = Infinity;
    for (let i = 0; i < ROUNDS; i += 1) {
      const start = performance.now();
      fn();
      min = Math.min(min, performance.now() - start);
    }
    return min;
  };

  let sink = 0;
  const plainSplit = best(() => {
    const rows = text.split('\n').map((line) => line.split(','));
    sink += rows.length;
  });
  let grid;
  const parse = best(() => {
    grid = codec.parseDelimited(text, ',');
    sink += grid.length;
  });
  const plainJoin = best(() => {
    sink += grid.map((row) => row.join(',')).join('\n').length;
  });
  const serialize = best(() => {
    sink += codec.serializeDelimited(grid, ',').length;
  });

  const report = (name, ms, base, goal) => {
    const ratio = ms / base;
    console.log(`${name}: ${ms.toFixed(1)} ms vs ${base.toFixed(1)} ms baseline = ${ratio.toFixed(2)}x (goal ≤ ${goal}x)${ratio > goal ? ' OVER' : ''}`);
  };
  console.log(`text: ${(text.length / 1e6).toFixed(1)} MB, ${grid.length} rows (sink ${sink % 10})`);
  report('parseDelimited', parse, plainSplit, 3);
  report('serializeDelimited', serialize, plainJoin, 2);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await server.close();
}
if (failed) process.exit(1);
