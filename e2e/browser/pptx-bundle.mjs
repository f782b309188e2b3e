// Builds e2e/browser/pptx-page.ts into one classic script for a blank page.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { build } from 'vite';
import { repoRoot } from './harness.mjs';

export async function pptxPageScript(outDir) {
  await build({
    configFile: false,
    root: repoRoot,
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: join(repoRoot, 'e2e/browser/pptx-page.ts'), formats: ['iife'], name: 'pptxPageBundle', fileName: () => 'pptx-page.js' },
    },
  });
  return readFile(join(outDir, 'pptx-page.js'), 'utf8');
}
