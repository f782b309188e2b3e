// The rules the built start page (dist/index.html) must keep, as one pure
// function over the page, the bundle's chunk map and the built files, so
// that scripts/check-start-page.mjs can fail the build and a test can plant
// faults.

/** The vendor chunks the start page preloads, and the packages each holds. */
export const VENDOR_CHUNKS = [
  { name: 'vendor-highlight', packages: ['highlight.js'] },
  { name: 'vendor-math', packages: ['katex'] },
  { name: 'vendor-editor', packages: ['@codemirror/*', '@lezer/*', 'yjs', 'y-codemirror.next', 'lib0'] },
];

/**
 * Libraries that load as chunks of their own on first use: never in the main
 * chunk, a preloaded chunk, or a chunk those import statically. A trailing
 * "*" stands for any name (a scope's packages, or "d3-*" for d3's parts).
 */
export const LATER_LIBRARIES = [
  // diagrams and their layouts
  'mermaid',
  '@mermaid-js/*',
  'cytoscape',
  'cytoscape-*',
  'cose-base',
  'layout-base',
  'dagre',
  'dagre-d3-es',
  '@dagrejs/*',
  // Word, spreadsheet and presentation previews (the Word renderer reads
  // its packages with jszip)
  'docx-preview',
  'jszip',
  'xlsx',
  'fflate',
  // calls
  'livekit-client',
  '@livekit/*',
  // canvas
  '@xyflow/*',
  'd3',
  'd3-*',
];

/**
 * Libraries that run only inside a worker of their own, built apart from the
 * page: no chunk of the page's bundle may hold them, and the worker's file
 * (`assets/<worker>-<hash>.js`) must exist and hold the library (`marker` is
 * a text the library's code carries). The workbook reader has known faults on
 * crafted files that must stay in its worker.
 */
export const WORKER_ONLY_LIBRARIES = [{ name: 'xlsx', worker: 'xlsx-worker', marker: 'SheetJS' }];

/** The built files of a worker by its name (`assets/<worker>-<hash>.js`). */
export function workerFilesOf(files, worker) {
  const pattern = new RegExp(`^assets/${worker.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}-[\\w-]+\\.js$`);
  return [...files].filter((file) => pattern.test(file));
}

/**
 * The package a module belongs to: the folder below the last "node_modules"
 * of its id (scope included), so a package nested inside another counts as
 * itself. Nothing for the app's own modules.
 */
export function packageOfModule(moduleId) {
  const id = moduleId.replace(/\\/g, '/');
  const at = id.lastIndexOf('/node_modules/');
  if (at < 0) return undefined;
  const [first, second] = id.slice(at + '/node_modules/'.length).split('/');
  return first.startsWith('@') && second ? `${first}/${second}` : first;
}

/**
 * Which of `names` (a trailing "*" stands for any rest of a name) the module
 * `moduleId` belongs to, or nothing.
 */
export function matchPackage(names, moduleId) {
  const packageName = packageOfModule(moduleId);
  if (!packageName) return undefined;
  return names.find((name) =>
    name.endsWith('*') ? packageName.startsWith(name.slice(0, -1)) && packageName.length >= name.length : packageName === name,
  );
}

const ATTRIBUTE = /([^\s=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;

function attributesOf(source) {
  const attributes = new Map();
  for (const match of source.matchAll(ATTRIBUTE)) {
    attributes.set(match[1].toLowerCase(), match[2] ?? match[3] ?? match[4] ?? '');
  }
  return attributes;
}

/**
 * The parts of the page that matter here: its scripts (with their bodies),
 * its links, and every element's attributes (for inline event handlers).
 * The page is the bundler's output, plain enough for a tag scanner.
 */
export function parseStartPage(html) {
  const scripts = [];
  const links = [];
  const handlers = [];
  const withoutComments = html.replace(/<!--[\s\S]*?-->/g, '');
  const tags = /<([a-zA-Z][\w-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
  for (const match of withoutComments.matchAll(tags)) {
    const tag = match[1].toLowerCase();
    const attributes = attributesOf(match[2]);
    for (const name of attributes.keys()) if (name.startsWith('on')) handlers.push(`${name} on <${tag}>`);
    if (tag === 'script') {
      const end = withoutComments.indexOf('</script', match.index + match[0].length);
      const body = withoutComments.slice(match.index + match[0].length, end < 0 ? undefined : end);
      scripts.push({ attributes, body });
    } else if (tag === 'link') {
      links.push(attributes);
    }
  }
  return { scripts, links, handlers };
}

function relOf(link) {
  return (link.get('rel') ?? '').toLowerCase().split(/\s+/);
}

/**
 * Checks the built start page. `html` is dist/index.html, `chunkMap` the
 * map the build writes (`{ base, chunks: [{ fileName, name, isEntry, imports,
 * css, modules, ... }] }`), `files` the paths below dist/ ("assets/…") and
 * `styleSheets` the text of each built style sheet by path. Returns the
 * problems found, each a sentence; none means the page is as it should be.
 */
export function checkStartPage({ html, chunkMap, files, styleSheets, workerSources = {} }) {
  const problems = [];
  const base = chunkMap.base ?? '/';
  const chunks = new Map(chunkMap.chunks.map((chunk) => [chunk.fileName, chunk]));
  const toFile = (href) => (href.startsWith(base) ? href.slice(base.length) : href.replace(/^\.\//, ''));
  const page = parseStartPage(html);

  // Scripts: one module script, the main chunk; nothing inline.
  for (const { attributes, body } of page.scripts) {
    if (!attributes.has('src')) problems.push(`inline script in the start page: <script>${body.trim().slice(0, 60)}`);
    else if (body.trim()) problems.push(`script ${attributes.get('src')} carries inline code as well`);
    else if (attributes.get('type') !== 'module') problems.push(`script ${attributes.get('src')} is not a module script`);
  }
  for (const handler of page.handlers) problems.push(`inline event handler in the start page: ${handler}`);
  const moduleScripts = page.scripts.filter(({ attributes }) => attributes.has('src') && attributes.get('type') === 'module');
  let main;
  if (moduleScripts.length !== 1) {
    problems.push(`the start page should load one module script (the main chunk), found ${moduleScripts.length}`);
  }
  if (moduleScripts.length > 0) {
    const src = moduleScripts[0].attributes.get('src');
    main = chunks.get(toFile(src));
    if (!main?.isEntry) problems.push(`the module script ${src} is not the bundle's entry chunk`);
  }

  // Module preloads: exactly the vendor chunks.
  const preloads = page.links.filter((link) => relOf(link).includes('modulepreload')).map((link) => toFile(link.get('href') ?? ''));
  const vendorFiles = new Map();
  for (const { name } of VENDOR_CHUNKS) {
    const chunk = chunkMap.chunks.find((candidate) => candidate.name === name);
    if (!chunk) {
      problems.push(`vendor chunk ${name} is missing from the bundle`);
      continue;
    }
    vendorFiles.set(chunk.fileName, name);
    if (!preloads.includes(chunk.fileName)) problems.push(`vendor chunk ${name} (${chunk.fileName}) is not preloaded`);
  }
  // The bundler's module runtime may sit in a chunk of its own that the main
  // chunk imports statically: it loads at start either way, and holds no library.
  const isRuntimeChunk = (file) => {
    const chunk = chunks.get(file);
    return Boolean(chunk && main?.imports.includes(file) && chunk.modules.length > 0 && chunk.modules.every((id) => id === '\0rolldown/runtime.js'));
  };
  for (const file of preloads) {
    if (!vendorFiles.has(file) && !isRuntimeChunk(file)) {
      problems.push(`unexpected module preload ${base}${file}: the start page preloads only ${VENDOR_CHUNKS.map(({ name }) => name).join(', ')}`);
    }
  }

  // What each vendor chunk holds: its own packages, and nobody else does.
  for (const { name, packages } of VENDOR_CHUNKS) {
    for (const chunk of chunkMap.chunks) {
      const owned = chunk.modules.filter((id) => matchPackage(packages, id));
      if (chunk.name === name && owned.length === 0) problems.push(`vendor chunk ${name} holds no module of ${packages.join(', ')}`);
      if (chunk.name !== name && owned.length > 0) {
        problems.push(`${owned[0]} belongs in ${name} but sits in ${chunk.fileName}${owned.length > 1 ? ` (with ${owned.length - 1} more)` : ''}`);
      }
    }
  }

  // What loads at start: the main chunk, the preloaded chunks and whatever
  // those import statically. None of it may hold a later library, and the
  // main chunk must not import a vendor chunk statically (it would run at
  // start instead of on demand).
  const startLoaded = new Map();
  const visit = (fileName, label) => {
    if (startLoaded.has(fileName) || !chunks.has(fileName)) return;
    startLoaded.set(fileName, label);
    for (const imported of chunks.get(fileName).imports) visit(imported, `chunk ${imported} (imported by ${fileName})`);
  };
  if (main) {
    visit(main.fileName, `main chunk ${main.fileName}`);
    for (const [file, name] of vendorFiles) {
      if (startLoaded.has(file)) problems.push(`the main chunk imports ${name} statically: it should load on demand`);
    }
  }
  for (const file of preloads) visit(file, `preloaded chunk ${vendorFiles.get(file) ?? file}`);
  for (const [file, label] of startLoaded) {
    const found = new Map();
    for (const id of chunks.get(file).modules) {
      const name = matchPackage(LATER_LIBRARIES, id);
      if (name && !found.has(name)) found.set(name, id);
    }
    for (const [name, id] of found) {
      problems.push(`${label} holds ${name} (${id}), which should load as a chunk of its own on first use`);
    }
  }

  // Worker-only libraries: in no chunk of the page, and in their worker's file.
  for (const { name, worker, marker } of WORKER_ONLY_LIBRARIES) {
    for (const chunk of chunkMap.chunks) {
      const held = chunk.modules.find((id) => matchPackage([name], id));
      if (held) problems.push(`${chunk.fileName} holds ${name} (${held}), which belongs only in the ${worker} worker`);
    }
    const workerFiles = workerFilesOf(files, worker);
    if (workerFiles.length === 0) problems.push(`the ${worker} worker is missing from the built files`);
    for (const file of workerFiles) {
      if (!(workerSources[file] ?? '').includes(marker)) problems.push(`the ${worker} worker ${file} does not hold ${name}`);
    }
  }

  // Style sheets: the math renderer's, then the app's.
  const sheets = page.links.filter((link) => relOf(link).includes('stylesheet')).map((link) => toFile(link.get('href') ?? ''));
  const isMath = (file) => /@font-face\s*{[^}]*KaTeX_/.test(styleSheets[file] ?? '') && (styleSheets[file] ?? '').includes('.katex');
  const isApp = (file) => Boolean(main?.css?.includes(file));
  if (sheets.length !== 2) {
    problems.push(`the start page should link two style sheets (the math renderer's, then the app's), found ${sheets.length}: ${sheets.join(', ')}`);
  } else if (isApp(sheets[0]) && isMath(sheets[1])) {
    problems.push(`style sheets in the wrong order: the math renderer's (${sheets[1]}) must come before the app's (${sheets[0]})`);
  } else {
    if (!isMath(sheets[0])) problems.push(`the first style sheet ${sheets[0]} is not the math renderer's`);
    if (!isApp(sheets[1])) problems.push(`the second style sheet ${sheets[1]} is not the app's (${main?.css?.join(', ') || 'none'})`);
  }
  for (const file of sheets) if (!files.has(file)) problems.push(`style sheet ${file} is not among the built files`);
  const mathSheet = sheets.find(isMath);
  if (mathSheet) {
    const fonts = [...styleSheets[mathSheet].matchAll(/url\(\s*["']?([^"')]+)["']?\s*\)/g)].map((match) => match[1]);
    const sheetDir = mathSheet.includes('/') ? mathSheet.slice(0, mathSheet.lastIndexOf('/') + 1) : '';
    for (const url of new Set(fonts)) {
      if (url.startsWith('data:')) continue;
      const file = url.startsWith(base) ? url.slice(base.length) : new URL(url, `file:///${sheetDir}`).pathname.slice(1);
      if (!files.has(file)) problems.push(`the math style sheet refers to ${url}, which is not among the built files`);
    }
  }
  return problems;
}
