import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../i18n/translations-provider';
import { EmojiPicker, ReactionBar } from './emoji-picker';
import { EMOJI_CATALOG, QUICK_REACTIONS, recentEmojiStore, recordEmojiUse, RECENT_EMOJI_STORAGE_KEY, searchEmoji } from './emoji';
import { MemberAvatar } from './member-avatar';
import { MessageBody } from './message-body';
import { mentionRuns } from './mentions';

afterEach(cleanup);

const MEMBERS = [
  { accountName: 'ann', displayName: 'Ann Lee' },
  { accountName: 'bo', displayName: '  ' },
];

function body(text: string, renderText?: (t: string) => React.ReactNode) {
  const { container } = render(<MessageBody body={text} mentions={MEMBERS} renderText={renderText} />);
  return container.querySelector('[data-slot="message-body"]')!;
}

const chips = (root: Element) => [...root.querySelectorAll('[data-slot="mention"]')].map((el) => el.textContent);

describe('mention grammar', () => {
  it.each([
    ['@ann hi', [{ type: 'mention', value: 'ann' }, { type: 'text', value: ' hi' }]],
    ['mail ann@example.com', [{ type: 'text', value: 'mail ann@example.com' }]],
    ['x1@ann', [{ type: 'text', value: 'x1@ann' }]],
    ['(@ann)', [{ type: 'text', value: '(' }, { type: 'mention', value: 'ann' }, { type: 'text', value: ')' }]],
    ['-@ann', [{ type: 'text', value: '-' }, { type: 'mention', value: 'ann' }]],
    ['_@ann', [{ type: 'text', value: '_' }, { type: 'mention', value: 'ann' }]],
    ['@a-b_c.', [{ type: 'mention', value: 'a-b_c' }, { type: 'text', value: '.' }]],
    ['@ann@bo', [{ type: 'mention', value: 'ann' }, { type: 'text', value: '@bo' }]],
    ['@ann-@bo', [{ type: 'mention', value: 'ann-' }, { type: 'mention', value: 'bo' }]],
    ['@ ann', [{ type: 'text', value: '@ ann' }]],
    ['é@ann', [{ type: 'text', value: 'é' }, { type: 'mention', value: 'ann' }]],
  ])('%j', (text, runs) => {
    expect(mentionRuns(text)).toEqual(runs);
  });
});

describe('MessageBody', () => {
  it('shows mentions as chips with the member display name, whatever the case, else as written', () => {
    const root = body('hi @ANN and @bo and @zed, mail x@ann');
    expect(chips(root)).toEqual(['@Ann Lee', '@bo', '@zed']);
    expect(root.textContent).toBe('hi @Ann Lee and @bo and @zed, mail x@ann');
  });

  it('resolves mentions in headings, emphasis, lists and tables, and not in code or links', () => {
    const root = body('# @ann\n\n*@ann* ~~@ann~~\n\n- @ann\n\n| a |\n|---|\n| @ann |\n\n`@ann` [@ann](https://example.com) https://x.test/@ann');
    expect(chips(root)).toEqual(['@Ann Lee', '@Ann Lee', '@Ann Lee', '@Ann Lee', '@Ann Lee']);
    expect(root.querySelector('code')!.textContent).toBe('@ann');
    expect([...root.querySelectorAll('a')].map((a) => a.textContent)).toEqual(['@ann', 'https://x.test/@ann']);
  });

  it('drops raw HTML and unsafe link targets, and opens links in a new window without opener', () => {
    const root = body('<b>bold</b> <script>alert(1)</script><img src=x onerror=alert(1)>\n\n[x](javascript:alert(1)) [y](https://ok.test)');
    expect(root.querySelector('b, script, img[onerror]')).toBeNull();
    const [bad, good] = root.querySelectorAll('a');
    expect(bad.getAttribute('href')).toBe('');
    expect(good.getAttribute('href')).toBe('https://ok.test');
    expect(good.getAttribute('target')).toBe('_blank');
    expect(good.getAttribute('rel')).toContain('noreferrer');
  });

  it('renders tables, task lists and strikethrough, and hands plain runs to renderText', () => {
    const root = body('- [x] done\n- [ ] open\n\n| h |\n|---|\n| c |\n\n~~gone~~ see #12', (text) => <span data-run>{text}</span>);
    expect(root.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
    expect(root.querySelector('table')?.parentElement?.className).toContain('overflow-x-auto');
    expect(root.querySelector('del')?.textContent).toBe('gone');
    expect([...root.querySelectorAll('[data-run]')].map((el) => el.textContent)).toContain(' see #12');
  });

  it('keeps its links and chips in place when new member lists and a new renderText arrive, and shows the new names', () => {
    const element = (name: string) => (
      <MessageBody body={'[spec](https://ok.test) @ann #12'} mentions={[{ accountName: 'ann', displayName: name }]} renderText={(text) => <span data-run>{text}</span>} />
    );
    const { container, rerender } = render(element('Ann Lee'));
    const link = container.querySelector('a');
    const chip = container.querySelector('[data-slot="mention"]');
    rerender(element('Ann Lee-Smith'));
    expect(container.querySelector('a')).toBe(link);
    expect(container.querySelector('[data-slot="mention"]')).toBe(chip);
    expect(chip?.textContent).toBe('@Ann Lee-Smith');
  });
});

describe('emoji', () => {
  beforeEach(() => {
    localStorage.clear();
    recentEmojiStore.setState({ recent: [] });
  });

  it('holds four groups of 20, 14, 18 and 16 distinct emoji, and quick reactions from them', () => {
    expect(EMOJI_CATALOG.map((g) => [g.id, g.entries.length])).toEqual([['smileys', 20], ['gestures', 14], ['objects', 18], ['symbols', 16]]);
    const all = EMOJI_CATALOG.flatMap((g) => g.entries.map((entry) => entry.emoji));
    expect(new Set(all).size).toBe(68);
    expect(QUICK_REACTIONS.every((emoji) => all.includes(emoji))).toBe(true);
  });

  it.each([
    ['OK', ['🫡', '👀', '👌', '✅', '🆗']],
    ['お祝い', ['🥳', '🎉']],
    ['  👍 ', ['👍']],
    ['zzzz-none', []],
  ])('searching %j finds %j', (query, found) => {
    expect(searchEmoji(query).map((entry) => entry.emoji)).toEqual(found);
  });

  it('keeps the 16 most recent of 17 different emoji, most recent first, and stores them on the device', async () => {
    const all = searchEmoji('').map((entry) => entry.emoji).slice(0, 17);
    for (const emoji of all) recordEmojiUse(emoji);
    recordEmojiUse(all[5]);
    const recent = recentEmojiStore.getState().recent;
    expect(recent).toHaveLength(16);
    expect(recent[0]).toBe(all[5]);
    expect(recent).not.toContain(all[0]);
    expect(JSON.parse(localStorage.getItem(RECENT_EMOJI_STORAGE_KEY)!).state.recent).toEqual(recent);
  });

  it('picker: sections without a query, matches or "No emoji found" with one', () => {
    const onPick = vi.fn();
    render(
      <TranslationsProvider>
        <EmojiPicker recent={['🚀']} onPick={onPick} />
      </TranslationsProvider>,
    );
    expect(screen.getAllByRole('heading').map((h) => h.textContent)).toEqual(['Recent', 'Smileys', 'Gestures', 'Objects', 'Symbols']);
    const search = screen.getByPlaceholderText('Search emoji');
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: 'rocket' } });
    fireEvent.click(screen.getByText('🚀'));
    expect(onPick).toHaveBeenCalledWith('🚀');
    fireEvent.change(search, { target: { value: 'nothing-like-this' } });
    expect(screen.getByText('No emoji found')).toBeTruthy();
  });

  it('reaction bar: a chip toggles, recording only an emoji not yet reacted with', () => {
    const onToggle = vi.fn();
    render(
      <TranslationsProvider>
        <ReactionBar groups={[{ emoji: '🎉', count: 2, reactedByMe: true }, { emoji: '🔥', count: 1, reactedByMe: false }]} onToggle={onToggle} onPick={vi.fn()} />
      </TranslationsProvider>,
    );
    const [mine, theirs] = screen.getAllByRole('button', { pressed: undefined }).filter((b) => b.dataset.slot === 'reaction-chip');
    expect(mine.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(mine);
    fireEvent.click(theirs);
    expect(onToggle.mock.calls).toEqual([['🎉', true], ['🔥', false]]);
    expect(recentEmojiStore.getState().recent).toEqual(['🔥']);
    expect(screen.getByRole('button', { name: 'Add reaction' })).toBeTruthy();
  });
});

describe('MemberAvatar', () => {
  it.each([
    [{ displayName: ' ann ', accountName: 'x' }, 'A'],
    [{ displayName: '', accountName: 'bo' }, 'B'],
    [{ displayName: null, accountName: '  ' }, '?'],
  ])('shows the first letter of %j', (user, letter) => {
    const { container } = render(<MemberAvatar user={user} size={20} />);
    const el = container.firstElementChild as HTMLElement;
    expect(el.textContent).toBe(letter);
    expect(el.style.fontSize).toBe('11px');
    expect(el.getAttribute('aria-hidden')).toBe('true');
  });

  it('shows a lazy image titled with the label', () => {
    const { container } = render(<MemberAvatar user={{ displayName: 'Ann', avatarUrl: 'https://a.test/p.png' }} />);
    const img = container.querySelector('img')!;
    expect([img.getAttribute('title'), img.getAttribute('loading'), img.style.width]).toEqual(['Ann', 'lazy', '36px']);
  });
});
