// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  freshNotificationTarget,
  isInAppTarget,
  notificationContent,
  PUSH_OPT_IN_SNOOZE_MS,
  readDismissedAt,
  shouldShowPushOptIn,
  targetOfRow,
  type PendingNotificationTarget,
} from './notify-rules';

const DAY = 86_400_000;
const NOW = Date.parse('2026-12-17T12:00:00Z');
const WS = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';

describe('shouldShowPushOptIn', () => {
  it.each<[string, boolean, number | null, boolean]>([
    ['never dismissed, not permitted', false, null, true],
    ['dismissed 29 days ago', false, NOW - 29 * DAY, false],
    ['dismissed 30 days ago', false, NOW - 30 * DAY, true],
    ['dismissed a moment short of 30 days', false, NOW - PUSH_OPT_IN_SNOOZE_MS + 1, false],
    ['dismissed 45 days ago', false, NOW - 45 * DAY, true],
    ['permitted, never dismissed', true, null, false],
    ['permitted, dismissed long ago', true, NOW - 90 * DAY, false],
  ])('%s', (_what, subscribed, dismissedAt, expected) => {
    expect(shouldShowPushOptIn(subscribed, dismissedAt, NOW)).toBe(expected);
  });
});

describe('freshNotificationTarget', () => {
  const target: PendingNotificationTarget = { path: '/agents/runs/r1', workspaceId: '', projectId: '', at: NOW };
  it.each<[string, PendingNotificationTarget | null, number, PendingNotificationTarget | null]>([
    ['10 s later', target, NOW + 10_000, target],
    ['exactly 15 s later', target, NOW + 15_000, target],
    ['20 s later', target, NOW + 20_000, null],
    ['nothing pending', null, NOW, null],
  ])('%s', (_what, pending, now, expected) => {
    expect(freshNotificationTarget(pending, now)).toBe(expected);
  });
});

describe('isInAppTarget', () => {
  it.each<[unknown, boolean]>([
    ['/agents/runs/4f1c', true],
    ['/messages/c1?m=9#top', true],
    ['/', true],
    [`/${'a'.repeat(2047)}`, true],
    [`/${'a'.repeat(2048)}`, false],
    ['//evil.example/path', false],
    ['/\\evil.example', false],
    ['https://evil.example/', false],
    ['javascript:alert(1)', false],
    ['agents/runs/1', false],
    ['/with space', false],
    ['/tab\there', false],
    ['/line\nbreak', false],
    ['/nul\u0000', false],
    ['/del\u007f', false],
    ['/c1\u0085', false],
    ['/ls\u2028', false],
    ['/nbsp\u00a0', false],
    ['', false],
    [null, false],
    [42, false],
  ])('%j: %s', (url, expected) => {
    expect(isInAppTarget(url)).toBe(expected);
  });
});

describe('targetOfRow', () => {
  it.each<[string, Record<string, unknown>, PendingNotificationTarget | null]>([
    ['a path with its scope', { url: '/agents/runs/1', workspace_id: WS, project_id: PROJECT }, { path: '/agents/runs/1', workspaceId: WS, projectId: PROJECT, at: NOW }],
    ['a path without scope', { url: '/unreads', workspace_id: null, project_id: null }, { path: '/unreads', workspaceId: '', projectId: '', at: NOW }],
    ['a workspace without a project', { url: '/x', workspace_id: WS, project_id: null }, { path: '/x', workspaceId: WS, projectId: '', at: NOW }],
    ['identifiers that are not ids are ignored', { url: '/x', workspace_id: '../admin', project_id: PROJECT }, { path: '/x', workspaceId: '', projectId: '', at: NOW }],
    ['a project that is not an id', { url: '/x', workspace_id: WS, project_id: 'p 1' }, { path: '/x', workspaceId: WS, projectId: '', at: NOW }],
    ['no url', { url: null, workspace_id: WS }, null],
    ['another host', { url: '//evil.example', workspace_id: WS }, null],
  ])('%s', (_what, row, expected) => {
    expect(targetOfRow(row, NOW)).toEqual(expected);
  });
});

describe('notificationContent', () => {
  it.each<[Record<string, unknown>, { title: string; body: string }]>([
    [{ title: 'Nightly notes: done', snippet: 'All good' }, { title: 'Nightly notes: done', body: 'All good' }],
    [{ title: '', snippet: 'hi' }, { title: 'Vexlor', body: 'hi' }],
    [{ snippet: null }, { title: 'Vexlor', body: '' }],
  ])('%j', (row, expected) => {
    expect(notificationContent(row)).toEqual(expected);
  });
});

describe('readDismissedAt', () => {
  it.each<[string | null, number | null]>([
    [null, null],
    ['1765972800000', 1765972800000],
    ['soon', null],
    ['-5', null],
    ['', null],
  ])('%j', (stored, expected) => {
    expect(readDismissedAt(stored)).toBe(expected);
  });
});
