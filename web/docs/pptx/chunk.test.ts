// @vitest-environment node
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const webRoot = join(__dirname, '..', '..');

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

describe('the presentation chunk', () => {
  it('exports exactly the session and its factory', async () => {
    expect(Object.keys(await import('./index')).sort()).toEqual(['PptxEditorSession', 'createPptxEditorSession']);
  });

  it('is imported by the rest of the app only on demand (types aside)', () => {
    const offenders: string[] = [];
    for (const file of sourceFiles(webRoot)) {
      const path = relative(webRoot, file);
      if (path.startsWith(join('docs', 'pptx'))) continue;
      const text = readFileSync(file, 'utf8');
      for (const match of text.matchAll(/^\s*(import|export)\s+(?!type\b)[^;]*?from\s+'([^']+)'/gm)) {
        if (/(^|\/)pptx(\/|$)/.test(match[2])) offenders.push(`${path}: ${match[0].trim()}`);
      }
    }
    expect(offenders).toEqual([]);
  });
});
