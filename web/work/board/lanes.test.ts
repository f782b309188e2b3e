// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { commitOf, dropLanes, hoverLanes, type Lanes } from './lanes';

const given: Lanes = { todo: ['a', 'b', 'c'], doing: ['d', 'e'], done: [] };

describe('hover moves', () => {
  it.each([
    ['same lane: nothing changes', { overId: 'c', overIsLane: false, below: false }, given],
    ['before a hovered card of another lane', { overId: 'e', overIsLane: false, below: false }, { todo: ['b', 'c'], doing: ['d', 'a', 'e'], done: [] }],
    ['after it when the top edge is below its middle', { overId: 'd', overIsLane: false, below: true }, { todo: ['b', 'c'], doing: ['d', 'a', 'e'], done: [] }],
    ['at the end of a hovered lane', { overId: 'doing', overIsLane: true, below: false }, { todo: ['b', 'c'], doing: ['d', 'e', 'a'], done: [] }],
    ['into an empty lane', { overId: 'done', overIsLane: true, below: false }, { todo: ['b', 'c'], doing: ['d', 'e'], done: ['a'] }],
    ['the resolver picks the lane: at its end', { overId: 'b', overIsLane: false, resolvedLane: 'done', below: false }, { todo: ['b', 'c'], doing: ['d', 'e'], done: ['a'] }],
    ['an unknown target: nothing changes', { overId: 'zz', overIsLane: false, below: false }, given],
  ])('%s', (_name, target, expected) => {
    expect(hoverLanes(given, 'a', target)).toEqual(expected);
  });
});

describe('drops and commits', () => {
  it('reorders within the lane onto the card dropped on', () => {
    expect(dropLanes(given, 'a', 'c')).toEqual({ ...given, todo: ['b', 'c', 'a'] });
    expect(dropLanes(given, 'c', 'a')).toEqual({ ...given, todo: ['c', 'a', 'b'] });
    expect(dropLanes(given, 'a', 'doing')).toBe(given);
    expect(dropLanes(given, 'a', null)).toBe(given);
  });

  it('commits the start lane, the final lane and its order', () => {
    const hovered = hoverLanes(given, 'a', { overId: 'e', overIsLane: false, below: false });
    expect(dropLanes(hovered, 'a', 'e').doing).toEqual(['d', 'e', 'a']);
    expect(commitOf(given, dropLanes(hovered, 'a', 'a'), 'a')).toEqual({ id: 'a', fromLane: 'todo', toLane: 'doing', order: ['d', 'a', 'e'] });
    expect(commitOf(given, dropLanes(given, 'a', 'b'), 'a')).toEqual({ id: 'a', fromLane: 'todo', toLane: 'todo', order: ['b', 'a', 'c'] });
  });

  it('commits nothing for a card dragged back to its place', () => {
    const away = hoverLanes(given, 'b', { overId: 'done', overIsLane: true, below: false });
    const back = hoverLanes(away, 'b', { overId: 'c', overIsLane: false, below: false });
    expect(back.todo).toEqual(['a', 'b', 'c']);
    expect(commitOf(given, dropLanes(back, 'b', 'b'), 'b')).toBeNull();
  });
});
