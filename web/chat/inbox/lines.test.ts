// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Message } from '../../app/chat/records';
import en from '../../i18n/web/en.json';
import { minutesSince, notificationLineKey } from './lines';
import { isThreadUnread, myThreads } from './my-threads';

describe('notificationLineKey', () => {
  it.each([
    [{ type: 'agent_run', subjectType: null, snippet: 'done: nightly' }, 'lineAgentRunDone', 'A scheduled run finished'],
    [{ type: 'agent_run', subjectType: null, snippet: 'failed: exit 1' }, 'lineAgentRunFailed', 'A scheduled run failed'],
    [{ type: 'agent_run', subjectType: null, snippet: 'skipped: busy' }, 'lineAgentRunSkipped', 'A scheduled run was skipped'],
    [{ type: 'agent_run', subjectType: null, snippet: 'missed: offline' }, 'lineAgentRunMissed', 'A scheduled run was missed'],
    [{ type: 'agent_run', subjectType: null, snippet: 'awaiting_input: ok?' }, 'lineAgentRunAwaitingInput', 'A scheduled run needs input'],
    [{ type: 'agent_run', subjectType: null, snippet: 'finished fine' }, 'lineAgentRun', '{actor} updated a scheduled run'],
    [{ type: 'assigned', subjectType: 'issue', snippet: '' }, 'lineAssigned', '{actor} assigned an issue to you'],
    [{ type: 'message', subjectType: 'channel_message', snippet: '' }, 'lineMessageChat', '{actor} sent you a message'],
    [{ type: 'mention', subjectType: 'doc_comment', snippet: '' }, 'lineMentionDoc', '{actor} mentioned you in a document'],
    [{ type: 'mention', subjectType: 'channel_message', snippet: '' }, 'lineMentionChat', '{actor} mentioned you in chat'],
    [{ type: 'something_new', subjectType: 'thing', snippet: '' }, 'lineMention', '{actor} mentioned you'],
  ])('%j → %s', (note, key, english) => {
    expect(notificationLineKey(note, true)).toBe(key);
    expect(notificationLineKey(note, false)).toBe(`${key}NoActor`);
    const catalog = en.Notifications as Record<string, string>;
    expect(catalog[key]).toBe(english);
    expect(catalog[`${key}NoActor`]).toBeTruthy();
    expect(catalog[`${key}NoActor`]).not.toContain('{actor}');
  });

  it('counts whole minutes and never a negative age', () => {
    const now = Date.parse('2026-01-01T12:00:00Z');
    expect(minutesSince('2026-01-01T11:58:31Z', now)).toBe(1);
    expect(minutesSince('2026-01-01T12:05:00Z', now)).toBe(0);
    expect(minutesSince('garbage', now)).toBe(0);
  });
});

const ME = 'me';
let seq = 0;
const msg = (authorId: string, createdAt: string, threadRootId: string | null = null, id = `m${++seq}`): Message => ({
  id, channelId: 'c', authorId, body: id, threadRootId, alsoSentToChannel: false, edited: false, createdAt, updatedAt: createdAt, author: null, attachments: [],
});

describe('myThreads', () => {
  it('keeps the loaded roots the user wrote or replied to, latest reply first', () => {
    const mine = msg(ME, '2026-01-01T10:00:00Z', null, 'mine');
    const joined = msg('x', '2026-01-01T10:01:00Z', null, 'joined');
    const foreign = msg('x', '2026-01-01T10:02:00Z', null, 'foreign');
    const messages = [
      mine, joined, foreign,
      msg('y', '2026-01-01T11:00:00Z', 'mine'),
      msg('z', '2026-01-01T10:30:00Z', 'mine'),
      msg(ME, '2026-01-01T12:00:00Z', 'joined'),
      msg('y', '2026-01-01T13:00:00Z', 'foreign'),
      msg(ME, '2026-01-01T14:00:00Z', 'not-loaded'),
    ];
    const threads = myThreads(messages, ME);
    expect(threads.map((t) => [t.root.id, t.replyCount, t.lastReplyAt, t.lastReplyAuthorId])).toEqual([
      ['joined', 1, '2026-01-01T12:00:00Z', ME],
      ['mine', 2, '2026-01-01T11:00:00Z', 'y'],
    ]);
  });
});

describe('isThreadUnread', () => {
  const opened = Date.parse('2026-01-10T12:00:00Z');
  const day = 86_400_000;
  const at = (ms: number) => new Date(ms).toISOString();
  it.each([
    ['last reply is mine', { lastReplyAt: at(opened - 1000), lastReplyAuthorId: ME }, null, false],
    ['reply after the mark', { lastReplyAt: at(opened - 1000), lastReplyAuthorId: 'x' }, at(opened - 2000), true],
    ['reply at or before the mark', { lastReplyAt: at(opened - 2000), lastReplyAuthorId: 'x' }, at(opened - 2000), false],
    ['no mark, reply 6 days old', { lastReplyAt: at(opened - 6 * day), lastReplyAuthorId: 'x' }, null, true],
    ['no mark, reply 8 days old', { lastReplyAt: at(opened - 8 * day), lastReplyAuthorId: 'x' }, null, false],
    ['unparseable time', { lastReplyAt: 'soon', lastReplyAuthorId: 'x' }, null, false],
  ])('%s', (_name, thread, mark, expected) => {
    expect(isThreadUnread(thread, mark, ME, opened)).toBe(expected);
  });
});
