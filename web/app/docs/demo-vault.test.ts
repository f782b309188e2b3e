// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { findDocByName, wikiLinkNames } from './markdown-meta';
import { docTitle } from './paths';

describe('the demo vault', () => {
  it('links its documents only by names that open them', () => {
    const root = new URL('../../../local-cloud/seed-repos/vexlor-demo/demo-docs/', import.meta.url);
    const paths = (readdirSync(new URL('docs/', root), { recursive: true }) as string[]).filter((p) => p.endsWith('.md')).map((p) => `docs/${p}`);
    const docs = paths.map((path) => {
      const markdown = readFileSync(new URL(path, root), 'utf8');
      return { path, markdown, title: docTitle(path, markdown) };
    });
    expect(docs.length).toBeGreaterThan(3);
    const unresolved = docs.flatMap((doc) => wikiLinkNames(doc.markdown).filter((name) => !findDocByName(docs, name)).map((name) => `${doc.path}: [[${name}]]`));
    expect(unresolved).toEqual([]);
  });
});
