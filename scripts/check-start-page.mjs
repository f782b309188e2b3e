#!/usr/bin/env node
// Fails the front-end build when the built start page breaks its loading
// plan (see scripts/start-page-check.mjs). Run after `vite build`, with the
// output folder as argument when it is not dist/: reads the folder and the
// chunk map the build leaves outside it (build/web-chunks.json for dist/,
// else <folder>.web-chunks.json; vite.config.ts writes it).
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkStartPage, WORKER_ONLY_LIBRARIES, workerFilesOf } from './start-page-check.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const defaultDist = resolve(root, 'dist');
const dist = process.argv[2] ? resolve(process.argv[2]) : defaultDist;
const chunkMapFile = dist === defaultDist ? join(root, 'build', 'web-chunks.json') : `${dist}.web-chunks.json`;

function read(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch (error) {
    console.error(`check-start-page: cannot read ${relative(root, file)} (${error.code ?? error.message}); run vite build first`);
    process.exit(1);
  }
}

const html = read(join(dist, 'index.html'));
const chunkMap = JSON.parse(read(chunkMapFile));
const files = new Set(
  readdirSync(dist, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dist, join(entry.parentPath, entry.name)).split(sep).join('/')),
);
const styleSheets = Object.fromEntries(
  [...files].filter((file) => file.endsWith('.css')).map((file) => [file, read(join(dist, file))]),
);

const workerSources = Object.fromEntries(
  WORKER_ONLY_LIBRARIES.flatMap(({ worker }) => workerFilesOf(files, worker)).map((file) => [file, read(join(dist, file))]),
);

const problems = checkStartPage({ html, chunkMap, files, styleSheets, workerSources });
if (problems.length > 0) {
  console.error(`check-start-page: ${relative(root, join(dist, 'index.html'))} breaks the start page rules:`);
  for (const problem of problems) console.error(`  - ${problem}`);
  process.exit(1);
}
const main = chunkMap.chunks.find((chunk) => chunk.isEntry && html.includes(chunk.fileName));
console.log(`check-start-page: ok (main chunk ${main?.fileName}, ${chunkMap.chunks.length} chunks, ${files.size} files)`);
