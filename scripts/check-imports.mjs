#!/usr/bin/env node
// The feature areas meet only through web/app and the composition root:
// an area never imports another area, web/app never imports an area, and
// nothing but the composition root reaches into an area from outside.
// Reads every script under web/ with TypeScript's own import scanner (static,
// re-exports, side-effect and dynamic imports) and exits 1 on a violation.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

export const AREAS = ['docs', 'agents', 'work', 'chat', 'canvas'];
export const COMPOSITION_ROOT = 'web/main.tsx';
const SCRIPT = /\.(?:ts|tsx|mts|js|jsx|mjs)$/;

/** The area a web-relative path (forward slashes) belongs to, "app", or null. */
function zoneOf(file) {
  const [top, first] = file.split('/');
  if (top !== 'web' || first === undefined) return null;
  if (AREAS.includes(first)) return first;
  return first === 'app' ? 'app' : null;
}

/** Where a specifier points inside the tree, as a path relative to the repository; null for packages. */
function target(file, specifier) {
  if (specifier.startsWith('@/')) return path.posix.normalize(`web/${specifier.slice(2)}`);
  if (specifier.startsWith('.')) return path.posix.normalize(path.posix.join(path.posix.dirname(file), specifier));
  return null;
}

/**
 * The forbidden imports among `files` ({path, source}, paths relative to the
 * repository with forward slashes), each as "file -> specifier (why)".
 */
export function findViolations(files) {
  const violations = [];
  for (const { path: file, source } of files) {
    const from = zoneOf(file);
    const { importedFiles } = ts.preProcessFile(source, true, true);
    for (const { fileName: specifier } of importedFiles) {
      const to = target(file, specifier);
      const toZone = to === null ? null : zoneOf(to);
      if (toZone === null || toZone === 'app' || toZone === from) continue;
      let why = null;
      if (from === 'app') why = 'web/app never imports a feature area';
      else if (from !== null) why = `the ${from} area imports the ${toZone} area; shared pieces belong in web/app`;
      else if (file !== COMPOSITION_ROOT) why = `only ${COMPOSITION_ROOT} imports the feature areas`;
      if (why) violations.push(`${file} -> ${specifier} (${why})`);
    }
  }
  return violations;
}

function listScripts(root, dir) {
  const out = [];
  for (const entry of readdirSync(path.join(root, dir), { withFileTypes: true })) {
    if (entry.name === 'node_modules') continue;
    const rel = `${dir}/${entry.name}`;
    if (entry.isDirectory()) out.push(...listScripts(root, rel));
    else if (SCRIPT.test(entry.name)) out.push(rel);
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const files = listScripts(root, 'web').map((file) => ({ path: file, source: readFileSync(path.join(root, file), 'utf8') }));
  const violations = findViolations(files);
  if (violations.length > 0) {
    console.error(`check-imports: ${violations.length} import(s) across feature areas:\n  ${violations.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`check-imports: ${files.length} files, feature areas meet only through web/app and ${COMPOSITION_ROOT}`);
}
