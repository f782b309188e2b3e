// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { rowWindow, scrollTopShowing, TREE_OVERSCAN, TREE_ROW_HEIGHT, TREE_WINDOW_FROM } from './tree-window';

const H = TREE_ROW_HEIGHT;

describe('rowWindow', () => {
  it.each([
    ['a short tree renders every row, measured or not', TREE_WINDOW_FROM, { top: 5_000, height: 400 }, 0, TREE_WINDOW_FROM],
    ['an unmeasured long tree renders its first rows', 2_000, null, 0, 60],
    ['a hidden panel (no height) counts as unmeasured', 2_000, { top: 0, height: 0 }, 0, 60],
    ['at the top: the view and the margin below it', 2_000, { top: 0, height: 20 * H }, 0, 20 + TREE_OVERSCAN],
    ['the list starting lower in the panel', 2_000, { top: -10 * H, height: 20 * H }, 0, 10 + TREE_OVERSCAN],
    ['scrolled into the middle: margins on both sides', 2_000, { top: 1_000 * H + 7, height: 20 * H }, 1_000 - TREE_OVERSCAN, 1_021 + TREE_OVERSCAN],
    ['at the bottom: clamped to the last row', 2_000, { top: 1_990 * H, height: 20 * H }, 1_990 - TREE_OVERSCAN, 2_000],
    ['scrolled past the end (rows removed): still inside the list', 300, { top: 5_000 * H, height: 20 * H }, 300, 300],
  ])('%s', (_name, count, view, start, end) => {
    const window = rowWindow(count, view);
    expect([window.start, window.end]).toEqual([start, end]);
    expect(window.before).toBe(start);
    expect(window.after).toBe(count - end);
    expect(window.before + (window.end - window.start) + window.after).toBe(count);
  });
});

describe('rowWindow with a focused row', () => {
  const view = { top: 0, height: 20 * H };
  it.each([
    ['no focus: the view and its margin', -1, 0, 20 + TREE_OVERSCAN],
    ['focus inside the view: nothing more', 5, 0, 20 + TREE_OVERSCAN],
    ['focus on the last rendered row: a margin past it', 20 + TREE_OVERSCAN - 1, 0, 20 + 2 * TREE_OVERSCAN],
    ['focus just past the window: a margin past it', 20 + TREE_OVERSCAN + 3, 0, 20 + 2 * TREE_OVERSCAN + 4],
    ['focus far from the view: left to the view', 900, 0, 20 + TREE_OVERSCAN],
    ['focus on the last row: clamped', 1_999, 1_990 - TREE_OVERSCAN, 2_000],
  ])('%s', (_name, focus, start, end) => {
    const window = rowWindow(2_000, focus === 1_999 ? { top: 1_990 * H, height: 10 * H } : view, focus);
    expect([window.start, window.end]).toEqual([start, end]);
    expect(window.before + (window.end - window.start) + window.after).toBe(2_000);
  });
});

describe('scrollTopShowing', () => {
  it.each([
    ['a row fully in view needs no scroll', 10, 0, 20 * H, null],
    ['a row below the view is centred', 100, 0, 20 * H + H, 100 * H - 10 * H],
    ['a row above the view is centred', 5, 50 * H, 20 * H + H, 0],
    ['a row cut by the bottom edge is centred', 20, 0, 20 * H + 5, 20 * H - (20 * H + 5 - H) / 2],
  ])('%s', (_name, index, top, height, expected) => {
    expect(scrollTopShowing(index, top, height)).toBe(expected);
  });
});
