// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { checkStartPage, matchPackage } from './start-page-check.mjs';

// A start page and chunk map shaped like the bundler's output; each case
// below plants one fault in a fresh copy.
const mathCss =
  '@font-face{font-display:block;font-family:KaTeX_Main;src:url(/assets/KaTeX_Main-Regular-a1.woff2) format("woff2")}' +
  '.katex{font:normal 1.21em KaTeX_Main,Times New Roman,serif}';

function goodBuild() {
  const head = [
    '<script type="module" crossorigin src="/assets/index-M1.js"></script>',
    '<link rel="modulepreload" crossorigin href="/assets/vendor-highlight-H1.js">',
    '<link rel="modulepreload" crossorigin href="/assets/vendor-math-K1.js">',
    '<link rel="modulepreload" crossorigin href="/assets/vendor-editor-E1.js">',
    '<link rel="stylesheet" crossorigin href="/assets/katex-S1.css">',
    '<link rel="stylesheet" crossorigin href="/assets/index-S2.css">',
  ];
  const chunk = (fileName, name, modules, extra = {}) => ({
    fileName,
    name,
    isEntry: false,
    isDynamicEntry: false,
    imports: [],
    dynamicImports: [],
    css: [],
    modules,
    ...extra,
  });
  return {
    head,
    body: '<div id="root"></div>',
    chunkMap: {
      base: '/',
      chunks: [
        chunk('assets/index-M1.js', 'index', ['\0rolldown/runtime.js', '/p/node_modules/react/index.js', '/p/web/main.tsx'], {
          isEntry: true,
          imports: ['assets/shared-C1.js'],
          dynamicImports: ['assets/vendor-editor-E1.js', 'assets/vendor-math-K1.js', 'assets/vendor-highlight-H1.js', 'assets/diagram-D1.js'],
          css: ['assets/index-S2.css'],
        }),
        chunk('assets/shared-C1.js', 'shared', ['/p/node_modules/clsx/dist/clsx.mjs']),
        chunk('assets/vendor-highlight-H1.js', 'vendor-highlight', ['/p/node_modules/highlight.js/lib/core.js', '/p/web/app/vendor/highlight.ts'], {
          isDynamicEntry: true,
          imports: ['assets/index-M1.js'],
        }),
        chunk('assets/vendor-math-K1.js', 'vendor-math', ['/p/node_modules/katex/dist/katex.mjs', '/p/web/app/vendor/math.ts'], { isDynamicEntry: true }),
        chunk(
          'assets/vendor-editor-E1.js',
          'vendor-editor',
          ['/p/node_modules/@codemirror/state/dist/index.js', '/p/node_modules/@lezer/common/dist/index.js', '/p/node_modules/crelt/index.js'],
          { isDynamicEntry: true },
        ),
        chunk('assets/diagram-D1.js', 'diagram', ['/p/node_modules/mermaid/dist/mermaid.core.mjs', '/p/node_modules/d3-selection/src/index.js'], {
          isDynamicEntry: true,
        }),
      ],
    },
    files: new Set([
      'index.html',
      'assets/index-M1.js',
      'assets/shared-C1.js',
      'assets/vendor-highlight-H1.js',
      'assets/vendor-math-K1.js',
      'assets/vendor-editor-E1.js',
      'assets/diagram-D1.js',
      'assets/katex-S1.css',
      'assets/index-S2.css',
      'assets/KaTeX_Main-Regular-a1.woff2',
      'assets/xlsx-worker-W1.js',
    ]),
    styleSheets: { 'assets/katex-S1.css': mathCss, 'assets/index-S2.css': '.flex{display:flex}' },
    workerSources: { 'assets/xlsx-worker-W1.js': '/*! xlsx.js (C) 2013-present SheetJS -- http://sheetjs.com */ (function(){})();' },
  };
}

function check(build) {
  const html =
    '<!doctype html>\n<html lang="en" class="dark">\n  <head>\n    <meta charset="UTF-8" />\n    <title>Vexlor</title>\n' +
    build.head.map((line) => `    ${line}\n`).join('') +
    `  </head>\n  <body>\n    ${build.body}\n  </body>\n</html>\n`;
  return checkStartPage({ html, chunkMap: build.chunkMap, files: build.files, styleSheets: build.styleSheets, workerSources: build.workerSources });
}

const chunkNamed = (build, name) => build.chunkMap.chunks.find((chunk) => chunk.name === name);

const faults = [
  {
    fault: 'the workbook library in a chunk of the page that loads on demand',
    plant: (b) => chunkNamed(b, 'diagram').modules.push('/p/node_modules/xlsx/xlsx.mjs'),
    message: /assets\/diagram-D1\.js holds xlsx \(.*xlsx\.mjs\), which belongs only in the xlsx-worker worker/,
  },
  {
    fault: 'no workbook worker built',
    plant: (b) => b.files.delete('assets/xlsx-worker-W1.js'),
    message: /the xlsx-worker worker is missing from the built files/,
  },
  {
    fault: 'a workbook worker without the workbook library',
    plant: (b) => (b.workerSources['assets/xlsx-worker-W1.js'] = 'self.onmessage = () => {};'),
    message: /the xlsx-worker worker assets\/xlsx-worker-W1\.js does not hold xlsx/,
  },
  {
    fault: 'a later library in the main chunk',
    plant: (b) => chunkNamed(b, 'index').modules.push('/p/node_modules/livekit-client/dist/livekit-client.esm.mjs'),
    message: /main chunk assets\/index-M1\.js holds livekit-client .*chunk of its own/,
  },
  {
    fault: 'a scoped later library in a preloaded chunk',
    plant: (b) => chunkNamed(b, 'vendor-editor').modules.push('/p/node_modules/@xyflow/react/dist/esm/index.js'),
    message: /preloaded chunk vendor-editor holds @xyflow\/\* \(.*@xyflow\/react/,
  },
  {
    fault: 'a later library in a chunk the main chunk imports statically',
    plant: (b) => chunkNamed(b, 'shared').modules.push('/p/node_modules/d3-zoom/src/index.js'),
    message: /chunk assets\/shared-C1\.js \(imported by assets\/index-M1\.js\) holds d3-\*/,
  },
  {
    fault: 'a library nested below another package, in the main chunk',
    plant: (b) => chunkNamed(b, 'index').modules.push('/p/node_modules/mermaid/node_modules/fflate/esm/browser.js'),
    message: /main chunk .* holds fflate/,
  },
  {
    fault: "the Word renderer's package reader in the main chunk",
    plant: (b) => chunkNamed(b, 'index').modules.push('/p/node_modules/jszip/lib/index.js'),
    message: /main chunk .* holds jszip/,
  },
  {
    fault: 'the Word renderer in a chunk the main chunk imports statically',
    plant: (b) => chunkNamed(b, 'shared').modules.push('/p/node_modules/docx-preview/dist/docx-preview.mjs'),
    message: /chunk assets\/shared-C1\.js \(imported by assets\/index-M1\.js\) holds docx-preview/,
  },
  {
    fault: 'the math chunk missing',
    plant: (b) => {
      b.chunkMap.chunks = b.chunkMap.chunks.filter((chunk) => chunk.name !== 'vendor-math');
      b.head = b.head.filter((line) => !line.includes('vendor-math'));
      b.files.delete('assets/vendor-math-K1.js');
    },
    message: /vendor chunk vendor-math is missing from the bundle/,
  },
  {
    fault: 'a vendor chunk not preloaded',
    plant: (b) => (b.head = b.head.filter((line) => !line.includes('vendor-highlight'))),
    message: /vendor chunk vendor-highlight \(assets\/vendor-highlight-H1\.js\) is not preloaded/,
  },
  {
    fault: 'an extra preload',
    plant: (b) => b.head.splice(1, 0, '<link rel="modulepreload" crossorigin href="/assets/shared-C1.js">'),
    message: /unexpected module preload \/assets\/shared-C1\.js/,
  },
  {
    fault: 'the style sheets swapped',
    plant: (b) => b.head.push(...b.head.splice(4, 1)),
    message: /style sheets in the wrong order: the math renderer's \(assets\/katex-S1\.css\) must come before the app's/,
  },
  {
    fault: 'the math style sheet merged away',
    plant: (b) => b.head.splice(4, 1),
    message: /should link two style sheets .*found 1: assets\/index-S2\.css/,
  },
  {
    fault: 'another style sheet in place of the math one',
    plant: (b) => {
      b.head[4] = '<link rel="stylesheet" href="/assets/other-S3.css">';
      b.files.add('assets/other-S3.css');
      b.styleSheets['assets/other-S3.css'] = '.x{color:red}';
    },
    message: /first style sheet assets\/other-S3\.css is not the math renderer's/,
  },
  {
    fault: 'a font of the math style sheet not built',
    plant: (b) => b.files.delete('assets/KaTeX_Main-Regular-a1.woff2'),
    message: /math style sheet refers to \/assets\/KaTeX_Main-Regular-a1\.woff2, which is not among the built files/,
  },
  {
    fault: 'an inline script',
    plant: (b) => b.head.push('<script>window.__boot = 1;</script>'),
    message: /inline script in the start page: <script>window\.__boot = 1;/,
  },
  {
    fault: 'an inline event handler',
    plant: (b) => (b.body = '<div id="root" onclick="go()"></div>'),
    message: /inline event handler in the start page: onclick on <div>/,
  },
  {
    fault: 'a classic script in place of the module script',
    plant: (b) => (b.head[0] = '<script src="/assets/index-M1.js"></script>'),
    message: /script \/assets\/index-M1\.js is not a module script/,
  },
  {
    fault: 'the main chunk importing a vendor chunk statically',
    plant: (b) => chunkNamed(b, 'index').imports.push('assets/vendor-editor-E1.js'),
    message: /the main chunk imports vendor-editor statically/,
  },
  {
    fault: 'an editor module outside the editor chunk',
    plant: (b) => chunkNamed(b, 'diagram').modules.push('/p/node_modules/@codemirror/view/dist/index.js'),
    message: /@codemirror\/view\/dist\/index\.js belongs in vendor-editor but sits in assets\/diagram-D1\.js/,
  },
];

describe('start page check', () => {
  it('passes a page that keeps every rule, later libraries in on-demand chunks included', () => {
    expect(check(goodBuild())).toEqual([]);
  });

  it('accepts the bundler runtime in a chunk of its own that the main chunk imports and the page preloads', () => {
    const build = goodBuild();
    const main = chunkNamed(build, 'index');
    main.modules = main.modules.filter((id) => id !== '\0rolldown/runtime.js');
    main.imports.push('assets/rolldown-runtime-R1.js');
    build.chunkMap.chunks.push({ fileName: 'assets/rolldown-runtime-R1.js', name: 'rolldown-runtime', isEntry: false, isDynamicEntry: false, imports: [], dynamicImports: [], css: [], modules: ['\0rolldown/runtime.js'] });
    build.files.add('assets/rolldown-runtime-R1.js');
    build.head.splice(1, 0, '<link rel="modulepreload" crossorigin href="/assets/rolldown-runtime-R1.js">');
    expect(check(build)).toEqual([]);
    // Named like the runtime but holding a library, it is an unexpected preload.
    chunkNamed(build, 'rolldown-runtime').modules.push('/p/node_modules/clsx/dist/clsx.mjs');
    expect(check(build)).toEqual(expect.arrayContaining([expect.stringMatching(/unexpected module preload \/assets\/rolldown-runtime-R1\.js/)]));
  });

  it.each(faults)('fails on $fault', ({ plant, message }) => {
    const build = goodBuild();
    plant(build);
    const problems = check(build);
    expect(problems).toEqual(expect.arrayContaining([expect.stringMatching(message)]));
  });

  it('names the package of a module by its folder below node_modules, the innermost one, scope included', () => {
    const cases = [
      [['d3'], '/p/node_modules/d3/src/index.js', 'd3'],
      [['d3'], '/p/node_modules/d3-array/src/index.js', undefined],
      [['d3', 'd3-*'], '/p/node_modules/d3-array/src/index.js', 'd3-*'],
      [['@livekit/*'], '/p/node_modules/@livekit/protocol/dist/index.mjs', '@livekit/*'],
      [['@livekit/*'], '/p/node_modules/livekit-client/dist/index.mjs', undefined],
      [['mermaid', 'fflate'], '/p/node_modules/mermaid/node_modules/fflate/esm/browser.js', 'fflate'],
      [['xlsx'], '/p/web/app/xlsx/reader.ts', undefined],
      [['highlight.js'], '/p/node_modules/highlightXjs/lib/core.js', undefined],
      [['katex'], 'C:\\p\\node_modules\\katex\\dist\\katex.mjs', 'katex'],
    ];
    for (const [names, id, expected] of cases) expect([names, id, matchPackage(names, id)]).toEqual([names, id, expected]);
  });
});
