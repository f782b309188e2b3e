// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createMeetingDetectStore,
  MEETING_DETECT_KEY,
  MEETING_TARGET_KEY,
  promptChoices,
  readMeetingDetect,
  readMeetingTarget,
  writeMeetingTarget,
} from './detect-store';

function memory(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { map, getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
}
const failing = {
  getItem: () => {
    throw new Error('storage is off');
  },
  setItem: () => {
    throw new Error('quota');
  },
};

afterEach(() => vi.restoreAllMocks());

describe('meeting detect setting', () => {
  it.each([
    ['nothing stored', undefined, true],
    ['off', '{"promptOnDetect":false}', false],
    ['on', '{"promptOnDetect":true}', true],
    ['text instead of a boolean', '{"promptOnDetect":"false"}', true],
    ['malformed JSON', '{promptOnDetect:false', true],
    ['an array', '[false]', true],
    ['a number', '0', true],
    ['null', 'null', true],
  ])('reads %s as %s', (_what, stored, expected) => {
    const storage = memory(stored === undefined ? {} : { [MEETING_DETECT_KEY]: stored });
    expect(readMeetingDetect(storage)).toEqual({ promptOnDetect: expected });
  });

  it('falls back to the default with a warning when storage fails, and warns when it cannot write', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createMeetingDetectStore(failing);
    expect(store.getState().promptOnDetect).toBe(true);
    expect(warn).toHaveBeenCalledWith('Failed to read the meeting detect settings, using defaults', expect.any(Error));
    store.getState().setPromptOnDetect(false);
    expect(store.getState().promptOnDetect).toBe(false);
    expect(warn).toHaveBeenCalledWith('Failed to persist the meeting detect settings', expect.any(Error));
  });

  it('writes the setting it is given', () => {
    const storage = memory();
    const store = createMeetingDetectStore(storage);
    store.getState().setPromptOnDetect(false);
    expect(storage.map.get(MEETING_DETECT_KEY)).toBe('{"promptOnDetect":false}');
    expect(createMeetingDetectStore(storage).getState().promptOnDetect).toBe(false);
  });
});

describe('last meeting target', () => {
  it.each([
    ['both ids', '{"workspaceId":"w1","projectId":"p1"}', { workspaceId: 'w1', projectId: 'p1' }],
    ['an empty project', '{"workspaceId":"w1","projectId":""}', null],
    ['a number for an id', '{"workspaceId":1,"projectId":"p1"}', null],
    ['garbage', 'not json', null],
  ])('reads %s', (_what, stored, expected) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readMeetingTarget(memory({ [MEETING_TARGET_KEY]: stored }))).toEqual(expected);
    warn.mockRestore();
  });

  it('round-trips and warns on storage failures', () => {
    const storage = memory();
    writeMeetingTarget({ workspaceId: 'w2', projectId: 'p9' }, storage);
    expect(readMeetingTarget(storage)).toEqual({ workspaceId: 'w2', projectId: 'p9' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readMeetingTarget(failing)).toBeNull();
    writeMeetingTarget({ workspaceId: 'w2', projectId: 'p9' }, failing);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['Failed to read the last meeting target', 'Failed to persist the last meeting target']);
  });
});

describe('prompt choices', () => {
  const workspaces = [{ id: 'w1' }, { id: 'w2' }, { id: 'w3' }];
  const projects = [
    { id: 'p1', workspaceId: 'w1' }, { id: 'p2', workspaceId: 'w1' },
    { id: 'p3', workspaceId: 'w2' }, { id: 'p4', workspaceId: 'w2' },
  ];
  const none = { workspaceId: null, projectId: null };
  it.each([
    ['no target: the first workspace and its first project', none, null, 'w1', 'p1'],
    ['the last target', none, { workspaceId: 'w2', projectId: 'p4' }, 'w2', 'p4'],
    ['a target whose workspace was left', none, { workspaceId: 'gone', projectId: 'p4' }, 'w1', 'p1'],
    ['a target whose project moved elsewhere', none, { workspaceId: 'w2', projectId: 'p1' }, 'w2', 'p3'],
    ['a picked workspace clears to its first project', { workspaceId: 'w2', projectId: null }, { workspaceId: 'w1', projectId: 'p2' }, 'w2', 'p3'],
    ['a picked project', { workspaceId: 'w1', projectId: 'p2' }, null, 'w1', 'p2'],
    ['a workspace without projects', { workspaceId: 'w3', projectId: null }, null, 'w3', null],
  ])('%s', (_what, picked, last, workspaceId, projectId) => {
    const choice = promptChoices(workspaces, projects, picked, last);
    expect([choice.workspaceId, choice.projectId]).toEqual([workspaceId, projectId]);
    expect(choice.projects.every((p) => p.workspaceId === workspaceId)).toBe(true);
  });
});
