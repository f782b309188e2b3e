import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'vitest';
import { fileURLToPath } from 'node:url';
import { findViolations } from './check-imports.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

test('each kind of crossing is caught, and the allowed imports pass', () => {
  const cases = [
    // [file, source, violation expected]
    ['web/docs/tree/view.tsx', "import { Board } from '../../canvas/board';", true],
    ['web/docs/tree/view.tsx', "import { Board } from '@/canvas/board';", true],
    ['web/chat/index.ts', "export { x } from '../work/records';", true],
    ['web/work/lazy.ts', "const m = () => import('../agents/drawer');", true],
    ['web/work/side.ts', "import '../chat/styles';", true],
    ['web/app/shell/sidebar.tsx', "import { ChatSidebar } from '../../chat';", true],
    ['web/i18n/merge.ts', "import { docsArea } from '../docs';", true],
    ['web/main.tsx', "import { docsArea } from './docs';", false],
    ['web/docs/tree/view.tsx', "import { Button } from '../../app/ui/button';", false],
    ['web/docs/tree/view.tsx', "import { parse } from '../editor/parse';", false],
    ['web/docs/tree/view.tsx', "import { useQuery } from '@tanstack/react-query';", false],
    ['web/app/shell/sidebar.tsx', "import { cn } from '../ui/cn';", false],
    // A name that only starts like an area is not one.
    ['web/app/x.ts', "import { y } from '../documents/y';", false],
  ];
  for (const [file, source, expected] of cases) {
    const found = findViolations([{ path: file, source }]);
    assert.equal(found.length, expected ? 1 : 0, `${file}: ${source} -> ${JSON.stringify(found)}`);
  }
});

test('the tree passes, and a planted import from one area into another fails the check', () => {
  const script = path.join(repo, 'scripts/check-imports.mjs');
  execFileSync(process.execPath, [script], { cwd: repo, stdio: 'pipe' });

  const copy = mkdtempSync(path.join(tmpdir(), 'check-imports-'));
  try {
    cpSync(path.join(repo, 'web'), path.join(copy, 'web'), { recursive: true, filter: (src) => !src.includes('node_modules') });
    mkdirSync(path.join(copy, 'scripts'));
    cpSync(script, path.join(copy, 'scripts/check-imports.mjs'));
    // The copy resolves typescript through the repository's own packages.
    symlinkSync(path.join(repo, 'node_modules'), path.join(copy, 'node_modules'));
    writeFileSync(path.join(copy, 'web/chat/planted.ts'), "import { workArea } from '../work';\nexport const planted = workArea;\n");
    assert.throws(
      () => execFileSync(process.execPath, [path.join(copy, 'scripts/check-imports.mjs')], { cwd: copy, stdio: 'pipe' }),
      (error) => String(error.stderr).includes('web/chat/planted.ts -> ../work (the chat area imports the work area'),
    );
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
  // Two runs of the script, each loading the TypeScript scanner.
}, 60_000);
