// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DocEntry } from '../../app/docs/source';
import { activeRelPath, chooseOpen, displayPath, splitRouteFragment } from './open-selection';

const entry = (path: string): DocEntry => ({ path, title: path, updatedIso: '2026-01-01T00:00:00Z', gitBlobSha: 'sha' });
const intro = entry('docs/guide/intro.md');
const readme = entry('docs/readme.md');
const logo = entry('docs/img/logo.png');
const board = entry('docs/plans/board.canvas');
const markdown = [readme, intro];
const tree = [readme, intro, logo, board];

describe('chooseOpen', () => {
  it.each([
    ['no route opens the first document', null, markdown, tree, { doc: readme, attachment: null, canvasPath: null, notFound: false, sharePath: readme.path }],
    ['a nested route opens that document', 'guide/intro.md', markdown, tree, { doc: intro, attachment: null, canvasPath: null, notFound: false, sharePath: intro.path }],
    ['an attachment route opens the attachment', 'img/logo.png', markdown, tree, { doc: null, attachment: logo, canvasPath: null, notFound: false, sharePath: logo.path }],
    ['a canvas route opens the canvas', 'plans/board.canvas', markdown, tree, { doc: null, attachment: null, canvasPath: board.path, notFound: false, sharePath: board.path }],
    ['no documents at all opens the first canvas', null, [], [logo, board], { doc: null, attachment: null, canvasPath: board.path, notFound: false, sharePath: board.path }],
    ['an unlisted document is not found', 'guide/missing.md', markdown, tree, { doc: null, attachment: null, canvasPath: null, notFound: true, sharePath: null }],
    ['a Markdown path is never an attachment', 'guide/missing.md', markdown, [...tree, entry('docs/guide/missing.md')], { doc: null, attachment: null, canvasPath: null, notFound: true, sharePath: null }],
    ['an empty tree is not "not found"', 'guide/intro.md', [], [], { doc: null, attachment: null, canvasPath: null, notFound: false, sharePath: null }],
  ])('%s', (_name, route, md, all, expected) => {
    expect(chooseOpen(route, md, all)).toEqual(expected);
  });

  it('gives the active rel path of what is open', () => {
    expect(activeRelPath(chooseOpen('guide/intro.md', markdown, tree))).toBe('guide/intro.md');
    expect(activeRelPath(chooseOpen('plans/board.canvas', markdown, tree))).toBe('plans/board.canvas');
    expect(activeRelPath(chooseOpen('nope.md', markdown, tree))).toBeNull();
  });

  it('shows a path by its segments, with direction controls made visible', () => {
    expect(displayPath('docs/guide/intro.md')).toBe('guide / intro.md');
    expect(displayPath('docs/files/Q3-report-\u202Efdp.html')).toBe('files / Q3-report-[U+202E]fdp.html');
  });
});

describe('splitRouteFragment', () => {
  it.each([
    [undefined, undefined, ''],
    [['guide', 'intro.md'], ['guide', 'intro.md'], ''],
    [['guide', 'intro.md#setup'], ['guide', 'intro.md'], 'setup'],
    [['intro#caf%C3%A9'], ['intro'], 'café'],
    [['intro.md#100%'], ['intro.md'], '100%'],
    [['guide', '#setup'], ['guide'], 'setup'],
    [['#setup'], undefined, 'setup'],
  ])('%j', (input, segments, fragment) => {
    expect(splitRouteFragment(input as string[] | undefined)).toEqual({ segments, fragment });
  });
});
