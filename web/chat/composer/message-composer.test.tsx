import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMember } from '../../app/chat/records';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { chatDraftsStore, useDraft } from '../drafts/drafts-store';
import { filterMentionCandidates, insertMention, mentionQueryAt, withChannelMention } from './mention-autocomplete';
import { MessageComposer, type MessageComposerProps } from './message-composer';
import { returnedFilesStore } from './returned-files';
import { restoreFailedSend } from './use-conversation-composer';

afterEach(cleanup);

const member = (accountName: string, displayName: string): ChatMember => ({ userId: `u-${accountName}`, accountName, displayName, avatarUrl: null });
const MEMBERS = [member('anna', 'Anna Berg'), member('bob', 'Bob Hansen'), member('carl', 'Carl'), member('dana', 'Dana Ann')];

describe('mention detection', () => {
  it.each([
    ['hi @an', 6, { query: 'an', start: 3 }],
    ['@', 1, { query: '', start: 0 }],
    ['(@an', 4, { query: 'an', start: 1 }],
    ['x@an', 4, null],
    ['_@an', 4, null],
    ['-@an', 4, null],
    ['@an b', 5, null],
    ['@an.b', 5, null],
    ['no at', 5, null],
    ['@an and more', 3, { query: 'an', start: 0 }],
  ])('%j with the caret at %d', (text, caret, found) => {
    expect(mentionQueryAt(text, caret)).toEqual(found);
  });

  it('offers members whose account name begins with the query or whose display name contains it, at most 8', () => {
    expect(filterMentionCandidates(MEMBERS, 'AN').map((m) => m.accountName)).toEqual(['anna', 'bob', 'dana']);
    expect(filterMentionCandidates(MEMBERS, '').map((m) => m.accountName)).toEqual(['anna', 'bob', 'carl', 'dana']);
    const many = Array.from({ length: 12 }, (_, i) => member(`m${i}`, ''));
    expect(filterMentionCandidates(many, 'm')).toHaveLength(8);
  });

  it('inserts the account name and a space in place of the query', () => {
    expect(insertMention('hi @an!', 6, 3, 'anna')).toEqual({ text: 'hi @anna !', caret: 9 });
  });

  it.each([
    ['public', ['channel', 'anna']],
    ['private', ['channel', 'anna']],
    ['dm', ['anna']],
    ['group_dm', ['anna']],
    [null, ['anna']],
  ])('a %s channel offers %j', (kind, names) => {
    const offered = withChannelMention([MEMBERS[0]], kind, 'Notify everyone in this channel');
    expect(offered.map((m) => m.accountName)).toEqual(names);
    if (names[0] === 'channel') expect(offered[0]).toEqual({ userId: 'broadcast:channel', accountName: 'channel', displayName: 'Notify everyone in this channel', avatarUrl: null });
  });
});

function Composer(props: Partial<MessageComposerProps>) {
  return (
    <TranslationsProvider>
      <MessageComposer placeholder="Message general" onSend={vi.fn()} mentionMembers={MEMBERS} {...props} />
    </TranslationsProvider>
  );
}

const box = () => screen.getByRole('textbox', { name: 'Message general' }) as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text, selectionStart: text.length } });
const key = (init: KeyboardEventInit & { keyCode?: number }) => fireEvent.keyDown(box(), init);
const chooser = (container: HTMLElement) => container.querySelector('input[type="file"]') as HTMLInputElement;

describe('MessageComposer', () => {
  beforeEach(() => {
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
    URL.createObjectURL = vi.fn(() => 'blob:preview');
    URL.revokeObjectURL = vi.fn();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('Enter with the pop-up open inserts the mention and does not send; Escape closes it and keeps the text', () => {
    const onSend = vi.fn();
    render(<Composer onSend={onSend} />);
    type('hi @an');
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Anna Berg@anna', 'Bob Hansen@bob', 'Dana Ann@dana']);
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    expect(screen.getAllByRole('option')[0].getAttribute('aria-selected')).toBe('true');
    key({ key: 'ArrowUp' });
    key({ key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    expect(box().value).toBe('hi @dana ');
    expect(screen.queryByRole('listbox')).toBeNull();
    type('hi @dana @b');
    key({ key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(box().value).toBe('hi @dana @b');
  });

  it('offers nothing after an at sign that follows a letter', () => {
    render(<Composer />);
    type('mail@an');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    ['Enter sends the trimmed text', { key: 'Enter' }, '  hello  ', ['hello', false, []], ''],
    ['Shift+Enter does not send', { key: 'Enter', shiftKey: true }, 'hello', null, 'hello'],
    ['Enter while an input method composes does not send', { key: 'Enter', isComposing: true }, 'こんにちは', null, 'こんにちは'],
    ['Enter of a composing input method by key code does not send', { key: 'Enter', keyCode: 229 }, 'かな', null, 'かな'],
    ['Enter on blank text sends nothing', { key: 'Enter' }, '   ', null, '   '],
  ] as const)('%s', (_label, init, text, sent, left) => {
    const onSend = vi.fn();
    render(<Composer onSend={onSend} />);
    type(text);
    key(init);
    if (sent) expect(onSend).toHaveBeenCalledWith(...sent);
    else expect(onSend).not.toHaveBeenCalled();
    expect(box().value).toBe(left);
  });

  it('ArrowUp in an empty box edits the last message; with text it is left to the box', () => {
    const onEditLast = vi.fn();
    render(<Composer onEditLast={onEditLast} />);
    key({ key: 'ArrowUp' });
    expect(onEditLast).toHaveBeenCalledTimes(1);
    type('x');
    key({ key: 'ArrowUp' });
    expect(onEditLast).toHaveBeenCalledTimes(1);
  });

  it('sends spaces and one file as an empty body, attaches the same file twice and removes one', () => {
    const onSend = vi.fn();
    const { container } = render(<Composer onSend={onSend} threadMode />);
    const send = screen.getByRole('button', { name: 'Send' });
    expect(send.hasAttribute('disabled')).toBe(true);
    const file = new File(['x'.repeat(1536)], 'pic.png', { type: 'image/png' });
    const doc = new File(['y'], 'notes.txt', { type: 'text/plain' });
    fireEvent.change(chooser(container), { target: { files: [file] } });
    fireEvent.change(chooser(container), { target: { files: [file, doc] } });
    const tiles = container.querySelectorAll('[data-slot="attachment-tile"]');
    expect([...tiles].map((tile) => tile.getAttribute('title'))).toEqual(['pic.png (1.5 KB)', 'pic.png (1.5 KB)', 'notes.txt (1 B)']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove attachment' })[1]);
    fireEvent.click(screen.getByRole('checkbox'));
    type('   ');
    expect(send.hasAttribute('disabled')).toBe(false);
    fireEvent.click(send);
    expect(onSend).toHaveBeenCalledWith('', true, [file, doc]);
    expect(container.querySelectorAll('[data-slot="attachment-tile"]')).toHaveLength(0);
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
  });

  it('while disabled keeps what was typed and sends nothing', () => {
    const onSend = vi.fn();
    render(<Composer onSend={onSend} disabled value="kept" onValueChange={vi.fn()} />);
    expect(box().disabled).toBe(true);
    expect(box().value).toBe('kept');
    expect(screen.getByRole('button', { name: 'Attach files' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Send' }).hasAttribute('disabled')).toBe(true);
  });

  it('announces typing on every change', () => {
    const onTyping = vi.fn();
    render(<Composer onTyping={onTyping} />);
    type('a');
    type('ab');
    expect(onTyping).toHaveBeenCalledTimes(2);
  });
});

describe('drafts in the composer', () => {
  beforeEach(() => {
    chatDraftsStore.setState({ drafts: {} });
    returnedFilesStore.setState({ byKey: {} });
  });

  function Host() {
    const [channel, setChannel] = useState('c1');
    const value = useDraft(channel);
    return (
      <TranslationsProvider>
        <button onClick={() => setChannel(channel === 'c1' ? 'c2' : 'c1')}>switch</button>
        <MessageComposer
          key={channel}
          placeholder="Message general"
          draftKey={channel}
          value={value}
          onValueChange={(text) => chatDraftsStore.getState().setDraft(channel, text)}
          onSend={() => undefined}
        />
      </TranslationsProvider>
    );
  }

  it('switching channels and back restores the half-written text; sending clears it', () => {
    render(<Host />);
    type('half written');
    fireEvent.click(screen.getByText('switch'));
    expect(box().value).toBe('');
    fireEvent.click(screen.getByText('switch'));
    expect(box().value).toBe('half written');
    key({ key: 'Enter' });
    expect(box().value).toBe('');
    expect(chatDraftsStore.getState().drafts).toEqual({});
  });

  it('a failed send puts its text before what was typed since and its files back into the composer', () => {
    const { container } = render(<Host />);
    type('typed since');
    const file = new File(['a'], 'a.txt', { type: 'text/plain' });
    act(() => restoreFailedSend('c1', { input: { body: 'the lost message', files: [file] } }));
    expect(box().value).toBe('the lost message\n\ntyped since');
    expect(container.querySelectorAll('[data-slot="attachment-tile"]')).toHaveLength(1);
    expect(returnedFilesStore.getState().byKey).toEqual({});
  });
});
