// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  canMoveFolder,
  docBaseName,
  docsRoute,
  docTitle,
  duplicatePath,
  editSourceOf,
  extensionOf,
  FILE_KINDS,
  fileKindForPath,
  folderKeepPath,
  folderMovePlan,
  folderOfKeepPath,
  folderRelsOf,
  folderRenamePlan,
  inertTypeForName,
  isAttachmentPath,
  isCanvasPath,
  isFolderKeepPath,
  isMarkdownDocPath,
  MAX_UPLOAD_BYTES,
  mayOpenInApp,
  mimeForPath,
  movedIntoFolderPath,
  newDocPath,
  newSheetPath,
  pastedAssetPath,
  pathInList,
  relativeDocLink,
  relRenames,
  renamedFolderRel,
  renamedPath,
  resolveDocLink,
  routeDocPath,
  sanitizeDocTitle,
  slugify,
  stripDocsPrefix,
  uploadPath,
  validateNodeName,
  visibleName,
} from './paths';

describe('file kinds', () => {
  it('holds exactly the extensions of the native attachment rules', () => {
    const header = readFileSync(new URL('../../../src/vault/paths.hpp', import.meta.url), 'utf8');
    const list = /ATTACHMENT_EXTENSIONS = \{([^}]*)\}/.exec(header)?.[1] ?? '';
    const native = [...list.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    expect(native).toHaveLength(70);
    expect([...FILE_KINDS.keys()].sort()).toEqual([...native].sort());
  });

  it.each([
    ['docs/a.PNG', 'image', 'image/png'],
    ['docs/a.tar.gz', 'archive', 'application/gzip'],
    ['docs/a.tsv', 'csv', 'text/tab-separated-values'],
    ['docs/a.docx', 'office-word', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
    ['docs/a.7z', 'archive', 'application/x-7z-compressed'],
    ['docs/a.md', null, null],
    ['docs/a.canvas', null, null],
    ['docs/a.', null, null],
    ['docs/noext', null, null],
  ])('%s is %s', (path, kind, mime) => {
    expect(fileKindForPath(path)).toBe(kind);
    expect(mimeForPath(path)).toBe(mime);
  });

  it('opens in another application exactly the extensions the desktop program accepts for it', () => {
    const header = readFileSync(new URL('../../../src/vault/paths.hpp', import.meta.url), 'utf8');
    const list = /OPEN_IN_APP_EXTENSIONS = \{([^}]*)\}/.exec(header)?.[1] ?? '';
    const native = [...list.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    expect(native.length).toBeGreaterThan(0);
    expect([...FILE_KINDS.keys()].filter((ext) => mayOpenInApp(`docs/a.${ext}`)).sort()).toEqual([...native].sort());
    for (const name of ['a.html', 'a.HTM', 'a.sh', 'a.js', 'a.py', 'a.svg', 'a.zip', 'a.exe', 'noext']) expect(mayOpenInApp(name)).toBe(false);
  });

  it.each([
    ['Q3-report.pdf', 'application/pdf'],
    ['photo.JPG', 'image/jpeg'],
    ['notes.txt', 'text/plain'],
    ['table.csv', 'text/csv'],
    ['deck.pptx', 'application/vnd.openxmlformats-officedocument.presentationml.presentation'],
    ['page.html', 'application/octet-stream'],
    ['drawing.svg', 'application/octet-stream'],
    ['feed.xml', 'application/octet-stream'],
    ['app.js', 'application/octet-stream'],
    ['style.css', 'application/octet-stream'],
    ['Q3-report-\u202Efdp.html', 'application/octet-stream'],
    ['no-extension', 'application/octet-stream'],
  ])('bytes named %s are handed to the browser as %s', (name, type) => {
    expect(inertTypeForName(name)).toBe(type);
  });

  it.each([
    ['Q3-report-\u202Efdp.html', 'Q3-report-[U+202E]fdp.html'],
    ['a\u2066b\u2069\u200F.txt', 'a[U+2066]b[U+2069][U+200F].txt'],
    ['\u0645\u0644\u0641.pdf', '\u0645\u0644\u0641.pdf'],
  ])('the name %s is shown as %s', (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });

  it('takes the text after the last dot as the extension', () => {
    expect(extensionOf('docs/x.Y.Zip')).toBe('zip');
    expect(extensionOf('docs/x.')).toBeNull();
    expect(MAX_UPLOAD_BYTES).toBe(26_214_400);
  });
});

describe('predicates', () => {
  it.each([
    ['docs/a.md', true, false, false, false],
    ['docs/a.MD', false, false, false, false],
    ['notes/a.md', false, false, false, false],
    ['docs/b/a.canvas', false, true, false, false],
    ['docs/b/.gitkeep', false, false, true, false],
    ['docs/.gitkeep', false, false, true, false],
    ['docs/b/photo.jpeg', false, false, false, true],
    ['other/photo.jpeg', false, false, false, false],
  ])('%s', (path, md, canvas, keep, attachment) => {
    expect([isMarkdownDocPath(path), isCanvasPath(path), isFolderKeepPath(path), isAttachmentPath(path)]).toEqual([
      md,
      canvas,
      keep,
      attachment,
    ]);
  });

  it('maps folders to markers and back', () => {
    expect(folderKeepPath('guide/drafts')).toBe('docs/guide/drafts/.gitkeep');
    expect(folderOfKeepPath('docs/guide/drafts/.gitkeep')).toBe('guide/drafts');
    expect(stripDocsPrefix('docs/a/b.md')).toBe('a/b.md');
    expect(stripDocsPrefix('a/docs/b.md')).toBe('a/docs/b.md');
    expect(pathInList('docs/A.md', ['docs/a.MD'])).toBe(true);
    expect(pathInList('docs/A.md', ['docs/b.md'])).toBe(false);
  });
});

describe('names and titles', () => {
  it.each([
    ['Plan: Q3?', 'Plan Q3'],
    ['  [[a]] #b ^c | d\\e/f*g"h<i>j  ', 'a b c defghij'],
    ['...hidden...', 'hidden'],
    ['a \t\n b', 'a b'],
    ['###', 'Untitled'],
    ['', 'Untitled'],
  ])('sanitizeDocTitle(%j) is %j', (text, title) => {
    expect(sanitizeDocTitle(text)).toBe(title);
  });

  it('uses the given fallback', () => {
    expect(sanitizeDocTitle('::', '')).toBe('');
  });

  it.each([
    ['Hello World!', 'hello-world'],
    ['--a--b--', 'a-b'],
    ['日本語', 'project'],
    ['Ünïcode 2', 'n-code-2'],
  ])('slugify(%j) is %j', (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });

  it.each([
    ['docs/x/file.md', '\n\n# Hello ##\nbody', 'Hello'],
    ['docs/x/file.md', 'plain\n# Heading', 'file'],
    ['docs/x/file.md', '', 'file'],
    ['docs/x/file.md', '#NoSpace', 'file'],
    ['docs/x/file.md', '## Second level', 'file'],
    ['docs/x/file.md', '   #   Spaced title   #  ', 'Spaced title'],
    ['docs/notes.md.md', 'text', 'notes.md'],
  ])('docTitle(%s, %j) is %j', (path, markdown, title) => {
    expect(docTitle(path, markdown)).toBe(title);
  });

  it('takes the base name without a final .md', () => {
    expect(docBaseName('docs/a/b.md')).toBe('b');
    expect(docBaseName('docs/a/b.png')).toBe('b.png');
  });

  it.each([
    ['  name  ', 'name'],
    ['', null],
    ['   ', null],
    ['.', null],
    ['..', null],
    ['.env', null],
    [' .hidden', null],
    ['a/b', null],
    ['a\\b', null],
    ['a:b', null],
    ['a|b', null],
    ['a#b', null],
    ['a^b', null],
    ['a[b', null],
    ['a]b', null],
    ['a\u0001b', null],
    ['a.b', 'a.b'],
    ['日本', '日本'],
  ])('validateNodeName(%j) is %j', (name, result) => {
    expect(validateNodeName(name)).toBe(result);
  });
});

describe('new paths', () => {
  it.each([
    ['# Plan: Q3?', ['docs/Plan Q3.md'], '', 'docs/Plan Q3-1.md'],
    ['# Plan: Q3?', ['docs/plan q3.MD', 'docs/Plan Q3-1.md'], '', 'docs/Plan Q3-2.md'],
    ['', [], '', 'docs/Untitled.md'],
    ['\n\n## Sub heading\ntext', [], 'notes', 'docs/notes/Sub heading.md'],
    ['First line of text\n# Later', [], 'a/b', 'docs/a/b/First line of text.md'],
  ])('newDocPath(%j)', (markdown, existing, folder, path) => {
    expect(newDocPath(markdown, existing, folder)).toBe(path);
  });

  it('numbers new sheets', () => {
    expect(newSheetPath([])).toBe('docs/Untitled.csv');
    expect(newSheetPath(['docs/x/Budget.tsv'], 'x', 'tsv', 'Budget')).toBe('docs/x/Budget-1.tsv');
  });

  it.each([
    ['.env', 'x', [], null],
    ['a.exe', 'x', [], null],
    ['Report.PDF', 'x', [], 'docs/x/Report.PDF'],
    ['Report.pdf', '', ['docs/report.pdf'], 'docs/Report-1.pdf'],
    ['::.png', '', [], null],
    ['noext', '', [], null],
    ['a.tar.gz', '', [], 'docs/a.tar.gz'],
  ])('uploadPath(%j, %j)', (name, folder, existing, path) => {
    expect(uploadPath(name, folder, existing)).toBe(path);
  });

  const now = new Date(Date.UTC(2026, 2, 4, 5, 6, 7));
  it.each([
    ['Screen Shot.PNG', [], 'docs/assets/screen-shot-20260304050607.png'],
    ['画像.png', [], 'docs/assets/project-20260304050607.png'],
    ['a.exe', [], null],
    ['.png', [], null],
    ['image.png', ['docs/assets/image-20260304050607.png'], 'docs/assets/image-20260304050607-1.png'],
    [
      'image.png',
      ['docs/assets/image-20260304050607.png', 'docs/assets/IMAGE-20260304050607-1.png'],
      'docs/assets/image-20260304050607-2.png',
    ],
  ])('pastedAssetPath(%j)', (name, existing, path) => {
    expect(pastedAssetPath(name, now, existing)).toBe(path);
  });

  it.each([
    ['docs/a.md', [], 'docs/a-copy.md'],
    ['docs/a.md', ['docs/a-copy.md'], 'docs/a-copy-2.md'],
    ['docs/a.md', ['docs/a-copy.md', 'docs/A-copy-2.md'], 'docs/a-copy-3.md'],
    ['docs/b/board.canvas', ['docs/b/board-copy.canvas'], 'docs/b/board-copy-2.canvas'],
  ])('duplicatePath(%s)', (path, existing, copy) => {
    expect(duplicatePath(path, existing)).toBe(copy);
  });
});

describe('organising', () => {
  it.each([
    ['docs/a/old.md', 'new', 'docs/a/new.md'],
    ['docs/a/old.md', 'new.MD', 'docs/a/new.md'],
    ['docs/a/pic.png', 'holiday.png', 'docs/a/holiday.png'],
    ['docs/a/.gitkeep', 'x', 'docs/a/x'],
    ['docs/a/old.md', 'bad/name', null],
    ['docs/a/old.md', '  ', null],
  ])('renamedPath(%s, %j)', (path, name, result) => {
    expect(renamedPath(path, name)).toBe(result);
  });

  it('moves into folders', () => {
    expect(movedIntoFolderPath('docs/a/b.md', 'c/d')).toBe('docs/c/d/b.md');
    expect(movedIntoFolderPath('docs/a/b.md', '')).toBe('docs/b.md');
  });

  it.each([
    ['a', 'a/b', false],
    ['a', 'a', false],
    ['a/b', 'a', false],
    ['a/b', '', true],
    ['a', '', false],
    ['a', 'ab', true],
    ['a/b', 'c', true],
  ])('canMoveFolder(%j, %j) is %s', (folder, target, allowed) => {
    expect(canMoveFolder(folder, target)).toBe(allowed);
  });

  const paths = ['docs/a/x.md', 'docs/a/b/y.png', 'docs/ab/z.md', 'docs/top.md'];
  it('plans folder moves', () => {
    expect(folderMovePlan('a', 'a/b', paths)).toEqual([]);
    expect(folderMovePlan('a/b', 'a', paths)).toEqual([]);
    expect(folderMovePlan('a', 'c', paths)).toEqual([
      { fromPath: 'docs/a/x.md', toPath: 'docs/c/a/x.md' },
      { fromPath: 'docs/a/b/y.png', toPath: 'docs/c/a/b/y.png' },
    ]);
    expect(folderMovePlan('a/b', '', paths)).toEqual([{ fromPath: 'docs/a/b/y.png', toPath: 'docs/b/y.png' }]);
    expect(folderRenamePlan('a', 'q', paths).map((m) => m.toPath)).toEqual(['docs/q/x.md', 'docs/q/b/y.png']);
  });

  it('renames folders and their rel paths', () => {
    expect(renamedFolderRel('a/b', 'c')).toBe('a/c');
    expect(renamedFolderRel('a', 'a')).toBeNull();
    expect(renamedFolderRel('a', '.x')).toBeNull();
    expect(Object.fromEntries(relRenames('a', 'q', ['a', 'a/b', 'ab', 'c']))).toEqual({ a: 'q', 'a/b': 'q/b' });
  });

  it('lists ancestor folders', () => {
    expect(folderRelsOf(['docs/b/c/d.md', 'docs/a.md', 'docs/b/e.md', 'other/x/y.md'])).toEqual(['b', 'b/c']);
  });
});

describe('routes', () => {
  it.each([
    ['guide/my doc.md', '/docs/guide/my%20doc'],
    ['', '/docs'],
    ['a//b.md', '/docs/a/b'],
    ['Intro to Node.js.md', '/docs/Intro%20to%20Node.js.md'],
    ['notes.md.md', '/docs/notes.md.md'],
    ['board.canvas', '/docs/board.canvas'],
    ['pic.png', '/docs/pic.png'],
    ['100% #1?.md', '/docs/100%25%20%231%3F'],
  ])('docsRoute(%j) is %s', (rel, route) => {
    expect(docsRoute(rel)).toBe(route);
  });

  it.each([
    [[], null],
    [['', ''], null],
    [['guide', 'my%20doc'], 'guide/my doc.md'],
    [['a', 'bad%E0%A4'], 'a/bad%E0%A4.md'],
    [['x.canvas'], 'x.canvas'],
    [['x.CSV'], 'x.CSV'],
    [['x.md'], 'x.md'],
    [['Intro to Node.js'], 'Intro to Node.js'],
  ])('routeDocPath(%j) is %j', (segments, rel) => {
    expect(routeDocPath(segments)).toBe(rel);
  });

  it('leads every generated name back to its path', () => {
    const stems = ['plain', 'with space', 'v1.2', 'board.canvas', 'data.csv', 'Intro to Node.js', 'a.b.c', '日本語のメモ', 'Ünïcode', 'résumé.md', '100%', 'q?&=#', 'emoji 🎉'];
    const endings = ['.md', '.canvas', ...[...FILE_KINDS.keys()].map((ext) => `.${ext}`), '.MD', '.Png'];
    const folders = ['', 'a/', 'deep/er dir/', 'v2.0/'];
    let checked = 0;
    for (const folder of folders) {
      for (const stem of stems) {
        for (const ending of endings) {
          const rel = `${folder}${stem}${ending}`;
          // Only names the tree can hold: Markdown, canvases and known attachments.
          if (!rel.endsWith('.md') && !rel.endsWith('.canvas') && fileKindForPath(rel) === null) continue;
          const route = docsRoute(rel);
          expect(routeDocPath(route.slice('/docs/'.length).split('/')), rel).toBe(rel);
          checked += 1;
        }
      }
    }
    expect(checked).toBeGreaterThan(3000);
  });
});

describe('links', () => {
  it.each([
    ['docs/a/b.md', '../c.md', 'docs/c.md'],
    ['docs/a/b.md', '../../c.md', null],
    ['docs/a/b.md', '../../../c.md', null],
    ['docs/a/b.md', 'https://x.test/c.md', null],
    ['docs/a/b.md', 'MAILTO:x@y', null],
    ['docs/a/b.md', '//host/c.md', null],
    ['docs/a/b.md', '/docs/c.md', 'docs/c.md'],
    ['docs/a/b.md', 'docs/z.md', 'docs/z.md'],
    ['docs/a/b.md', './d/./e.md', 'docs/a/d/e.md'],
    ['docs/a/b.md', 'my%20doc.md', 'docs/a/my doc.md'],
    ['docs/a/b.md', 'bad%E0.md', 'docs/a/bad%E0.md'],
    ['docs/a/b.md', '/c.md', null],
  ])('resolveDocLink(%s, %j) is %j', (from, href, path) => {
    expect(resolveDocLink(from, href)).toBe(path);
  });

  it.each([
    ['docs/a/b.md', 'docs/a/img.png', 'img.png'],
    ['docs/a/b.md', 'docs/assets/img.png', '../assets/img.png'],
    ['docs/a/b/c.md', 'docs/x.png', '../../x.png'],
    ['docs/c.md', 'docs/a/a/x.png', 'a/a/x.png'],
  ])('relativeDocLink(%s, %s) is %s', (from, to, link) => {
    expect(relativeDocLink(from, to)).toBe(link);
    expect(resolveDocLink(from, link)).toBe(to);
  });
});

describe('editSourceOf', () => {
  it.each([
    ['Update a\n\nVexlor-Editor: app\nCo-authored-by: Ann <ann@x.test>', 'Bot', 'app', 'Ann'],
    ['Update a\n\nvexlor-editor:app\nCO-AUTHORED-BY:   Ann Lee   <ann@x.test>  ', 'Bot', 'app', 'Ann Lee'],
    ['Update a\n\nVexlor-Editor: app', 'Bot', 'app', 'Bot'],
    ['Update a\n\nVexlor-Editor:   \nCo-authored-by: Ann <ann@x.test>', 'Bot', 'git', 'Bot'],
    ['Update a\nCo-authored-by: Ann <ann@x.test>', 'Bob', 'git', 'Bob'],
    [null, null, 'git', null],
  ])('%j', (message, author, source, editor) => {
    expect(editSourceOf(message, author)).toEqual({ source, editor });
  });
});
