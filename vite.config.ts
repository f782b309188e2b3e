import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { POLICY_PLACEHOLDER, contentPolicy } from './scripts/content-policy.mjs';

const projectRoot = fileURLToPath(new URL('.', import.meta.url));
const webRoot = fileURLToPath(new URL('./web', import.meta.url));

/**
 * The three libraries the start page preloads. The app loads each on demand
 * through its module in web/app/vendor (a dynamic import), and each becomes
 * one chunk holding the library and that module, so the preloaded file is
 * the whole first load. Every other library is left to the bundler's own
 * splitting: what the app imports on demand becomes chunks of its own.
 */
const vendorChunks = [
  {
    name: 'vendor-highlight',
    test: /[\\/]node_modules[\\/]highlight\.js[\\/]|[\\/]web[\\/]app[\\/]vendor[\\/]highlight\.ts$/,
  },
  {
    name: 'vendor-math',
    test: /[\\/]node_modules[\\/]katex[\\/]|[\\/]web[\\/]app[\\/]vendor[\\/]math\.ts$/,
  },
  {
    // CodeMirror and its parsers, Yjs and its editor binding; the small
    // helpers they import (style-mod, crelt, ...) follow them into the chunk.
    name: 'vendor-editor',
    test: /[\\/]node_modules[\\/](@codemirror|@lezer|yjs|y-codemirror\.next|lib0)[\\/]|[\\/]web[\\/]app[\\/]vendor[\\/]editor\.ts$/,
  },
];

/** The math renderer's style sheet, linked on its own before the app's. */
const mathStyleSheet = fileURLToPath(new URL('./web/app/vendor/math.css', import.meta.url));
const mathStyleSheetName = 'katex';

const defaultOutDir = fileURLToPath(new URL('./dist', import.meta.url));

/**
 * Where a build leaves its chunk -> modules map for the start-page check:
 * outside the output folder, whose every file is compiled into the program.
 * build/web-chunks.json for dist/, else beside the output folder
 * (scripts/check-start-page.mjs follows the same rule).
 */
function chunkMapFile(outDir: string): string {
  return resolve(outDir) === defaultOutDir
    ? join(projectRoot, 'build', 'web-chunks.json')
    : `${resolve(outDir)}.web-chunks.json`;
}

/**
 * The start page's loading plan: the math style sheet as a style sheet of
 * its own ahead of the app's, module preloads of the vendor chunks (which the
 * app imports dynamically, so the bundler would not preload them), and the
 * chunk map for scripts/check-start-page.mjs.
 */
function startPage(): Plugin {
  let isBuild = false;
  let base = '/';
  let outDir = defaultOutDir;
  return {
    name: 'vexlor-start-page',
    configResolved(config) {
      isBuild = config.command === 'build';
      base = config.base;
      outDir = resolve(config.root, config.build.outDir);
    },
    buildStart() {
      // A style-sheet-only entry: the bundler emits it as a file of its own,
      // with its fonts as hashed assets beside it.
      if (isBuild) this.emitFile({ type: 'chunk', id: mathStyleSheet, name: mathStyleSheetName });
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle) {
          // Development server: the source file, served as a style sheet.
          return [{ tag: 'link', attrs: { rel: 'stylesheet', href: '/app/vendor/math.css' }, injectTo: 'head' }];
        }
        const files = Object.values(ctx.bundle);
        const mathCss = files.find(
          (file) => file.type === 'asset' && file.names.includes(`${mathStyleSheetName}.css`),
        );
        if (!mathCss) throw new Error('the math style sheet is missing from the bundle');
        const preloads = vendorChunks.map(({ name }) => {
          const chunk = files.find((file) => file.type === 'chunk' && file.name === name);
          if (!chunk) throw new Error(`vendor chunk ${name} is missing from the bundle`);
          return `<link rel="modulepreload" crossorigin href="${base}${chunk.fileName}">`;
        });
        const mathLink = `<link rel="stylesheet" crossorigin href="${base}${mathCss.fileName}">`;
        const withPreloads = insertLines(html, /<script type="module"/, 'after', preloads);
        return insertLines(withPreloads, /<link rel="stylesheet"/, 'before', [mathLink]);
      },
    },
    writeBundle(_options, bundle) {
      const chunks = Object.values(bundle).flatMap((file) =>
        file.type === 'chunk'
          ? [
              {
                fileName: file.fileName,
                name: file.name,
                isEntry: file.isEntry,
                isDynamicEntry: file.isDynamicEntry,
                imports: file.imports,
                dynamicImports: file.dynamicImports,
                css: [...(file.viteMetadata?.importedCss ?? [])],
                modules: Object.keys(file.modules),
              },
            ]
          : [],
      );
      const file = chunkMapFile(outDir);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, JSON.stringify({ base, chunks }, null, 1) + '\n');
    },
  };
}

/**
 * The start page's Content-Security-Policy: the configuration's template with the cloud and call
 * server of this build. The development server drops the element (its module reloading needs
 * inline script); every built page carries the policy.
 */
function pagePolicy(): Plugin {
  let isBuild = false;
  let policy = '';
  return {
    name: 'vexlor-page-policy',
    configResolved(config) {
      isBuild = config.command === 'build';
      const app = JSON.parse(readFileSync(join(projectRoot, 'config', 'app.json'), 'utf8'));
      const setting = (...names: string[]) => names.map((name) => config.env[name]?.trim()).find((value) => value);
      policy = contentPolicy(app.app.security.csp, {
        cloudUrl: setting('VITE_SUPABASE_URL', 'NEXT_PUBLIC_SUPABASE_URL') ?? LOCAL_CLOUD_URL,
        callUrl: setting('VITE_CALL_URL'),
      });
    },
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        if (!html.includes(POLICY_PLACEHOLDER)) throw new Error('start page: the policy meta element is missing');
        if (!isBuild) return html.replace(/^.*Content-Security-Policy.*\n/m, '');
        return html.replace(POLICY_PLACEHOLDER, policy.replaceAll('"', '&quot;'));
      },
    },
  };
}

/** The local cloud's address, which the page talks to when the build names no cloud. */
const LOCAL_CLOUD_URL = 'http://127.0.0.1:54321';

/** Puts tags on lines of their own, indented alike, next to the first line matching `anchor`. */
function insertLines(html: string, anchor: RegExp, where: 'before' | 'after', tags: string[]): string {
  const lines = html.split('\n');
  const index = lines.findIndex((line) => anchor.test(line));
  if (index < 0) throw new Error(`start page: no line matches ${anchor.source}`);
  const indent = /^\s*/.exec(lines[index])?.[0] ?? '';
  lines.splice(where === 'before' ? index : index + 1, 0, ...tags.map((tag) => indent + tag));
  return lines.join('\n');
}

export default defineConfig({
  root: webRoot,
  base: '/',
  envDir: projectRoot,
  envPrefix: ['VITE_', 'NEXT_PUBLIC_', 'EXPO_PUBLIC_'],
  plugins: [react(), tailwindcss(), startPage(), pagePolicy()],
  resolve: {
    alias: { '@': webRoot },
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: defaultOutDir,
    emptyOutDir: true,
    // The start page preloads the vendor chunks only (added above). Chunks
    // the bundler splits off the main chunk's own modules are fetched through
    // its imports; the preloads of on-demand chunks' dependencies stay.
    modulePreload: {
      resolveDependencies: (_file, dependencies, { hostType }) => (hostType === 'html' ? [] : dependencies),
    },
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        codeSplitting: { groups: vendorChunks },
      },
    },
  },
  test: {
    root: webRoot,
    dir: projectRoot,
    environment: 'jsdom',
    // The app's tests, and those of the build's own scripts.
    include: ['web/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    // Suites that start the in-process cloud (a WebAssembly database) wait for it in their hooks;
    // on a small machine running other suites beside them that takes a while.
    hookTimeout: 180_000,
    // Rendering tests wait on timers and the database, each wait for up to 30 s (the floor that
    // web/app/testing/wait-floor.ts sets): a test has room for two such waits on a loaded machine.
    testTimeout: 60_000,
    setupFiles: [join(webRoot, 'app/testing/wait-floor.ts'), join(webRoot, 'app/testing/separate-clients.ts')],
  },
});
