// The page side of the channel-view bench: a channel of 200 messages through MessageList with its
// composer, the same 200 bodies through MessageBody alone, one keystroke in the composer, and one
// Alt+Down step in a list of 300 channels.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { Fragment, memo, useCallback, type ReactElement, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { MessageBody } from '../../web/app/chat/message-body';
import type { Channel, Message } from '../../web/app/chat/records';
import type { ChannelUnreadState } from '../../web/app/chat/unread';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { MessageList } from '../../web/chat/channel/message-list';
import type { MessageHandlers } from '../../web/chat/channel/message-item';
import { MessageComposer } from '../../web/chat/composer/message-composer';
import { chatDraftsStore, useDraft } from '../../web/chat/drafts/drafts-store';
import { ChannelList } from '../../web/chat/nav/channel-list';
import { nextChannel, sortChannelsForList } from '../../web/chat/nav/channel-order';
import { seededBodies } from '../chat_body/page';

const ME = '00000000-0000-4000-8000-000000000001';
const MEMBERS = Array.from({ length: 12 }, (_, i) => ({ userId: `u${i}`, accountName: `member${i}`, displayName: `Member Number ${i}`, avatarUrl: null }));
const uuid = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
const bodies = seededBodies(200);
const messages: Message[] = bodies.map((body, i) => ({
  id: uuid(1000 + i),
  channelId: uuid(1),
  authorId: i % 3 === 0 ? ME : `u${i % 12}`,
  body,
  threadRootId: null,
  alsoSentToChannel: false,
  edited: false,
  createdAt: new Date(Date.UTC(2026, 0, 1, 9, 0, i)).toISOString(),
  updatedAt: new Date(Date.UTC(2026, 0, 1, 9, 0, i)).toISOString(),
  author: { id: `u${i % 12}`, displayName: `Member Number ${i % 12}`, accountName: `member${i % 12}`, avatarUrl: null },
  attachments: [],
}));
const noop = () => {};
const handlers: MessageHandlers = {
  onToggleReaction: noop, onPickReaction: noop, onOpenThread: noop, onEdit: noop, onDelete: noop, onTogglePin: noop,
  onStartEdit: noop, onStopEdit: noop, onMarkUnread: noop, onCopyLink: noop,
};
const queryClient = new QueryClient();
const DRAFT_KEY = uuid(1);

function Providers({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
}

const Composer = memo(function Composer() {
  const value = useDraft(DRAFT_KEY);
  const onValueChange = useCallback((text: string) => chatDraftsStore.getState().setDraft(DRAFT_KEY, text), []);
  return <MessageComposer placeholder="Message #bench" value={value} onValueChange={onValueChange} onSend={noop} draftKey={DRAFT_KEY} />;
});

function Channel() {
  return (
    <div style={{ height: 800, display: 'flex', flexDirection: 'column' }}>
      <MessageList messages={messages} allMessages={messages} myUserId={ME} members={MEMBERS} handlers={handlers} emptyTitle="" emptyBody="" />
      <Composer />
    </div>
  );
}

const channels: Channel[] = Array.from({ length: 300 }, (_, i) => ({
  id: uuid(5000 + i), projectId: uuid(9), kind: i % 10 === 9 ? 'dm' : 'public', name: i % 10 === 9 ? null : `channel-${i}`,
  topic: null, description: null, createdBy: null, archived: false, createdAt: '', updatedAt: '',
}));
const states = new Map<string, ChannelUnreadState>(channels.map((c, i) => [c.id, i % 7 === 0 ? { kind: 'mention', count: i % 5 + 1 } : i % 11 === 0 ? { kind: 'muted' } : { kind: 'none' }]));
const NO_IDS: string[] = [];
const NO_SET: ReadonlySet<string> = new Set();
const createNoop = async () => {};

function List({ active }: { active: string }) {
  return (
    <ChannelList channels={channels} activeChannelId={active} unreadStates={states} draftChannelIds={NO_SET} onlineChannelIds={NO_IDS}
      dmStatuses={{}} dmPeers={[]} members={MEMBERS} myUserId={ME} onSelect={noop} onCreate={createNoop} />
  );
}

function mount(): { root: Root; host: HTMLElement } {
  const host = document.createElement('div');
  document.body.appendChild(host);
  return { root: createRoot(host), host };
}

function timed(run: () => void): number {
  const t0 = performance.now();
  run();
  // Includes layout: the last row painted is what the user waits for.
  void document.body.offsetHeight;
  return performance.now() - t0;
}

// Both renders happen inside providers that are already up, as in the running program.
function once(element: ReactElement): number {
  const { root, host } = mount();
  flushSync(() => root.render(<Providers>{null}</Providers>));
  const elapsed = timed(() => flushSync(() => root.render(<Providers>{element}</Providers>)));
  root.unmount();
  host.remove();
  return elapsed;
}

const openChannel = () => once(<Channel />);
const bodiesAlone = () => once(<Fragment>{bodies.map((body, i) => <MessageBody key={i} body={body} mentions={MEMBERS} />)}</Fragment>);

function keystrokes(count: number): number[] {
  const { root, host } = mount();
  chatDraftsStore.getState().setDraft(DRAFT_KEY, '');
  flushSync(() => root.render(<Providers><Channel /></Providers>));
  const textarea = host.querySelector('textarea')!;
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    out.push(timed(() => flushSync(() => chatDraftsStore.getState().setDraft(DRAFT_KEY, `${textarea.value}x`))));
  }
  root.unmount();
  host.remove();
  return out;
}

function altDownSteps(count: number): number[] {
  const { root, host } = mount();
  let active = channels[0].id;
  flushSync(() => root.render(<Providers><List active={active} /></Providers>));
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    out.push(
      timed(() => {
        const { topics, dms } = sortChannelsForList(channels, states, active);
        active = nextChannel([...topics, ...dms].map((c) => c.id), active, 'next') ?? active;
        flushSync(() => root.render(<Providers><List active={active} /></Providers>));
      }),
    );
  }
  root.unmount();
  host.remove();
  return out;
}

(window as unknown as { runBench(rounds: number): Record<string, number[]> }).runBench = (rounds) => {
  for (let i = 0; i < 3; i++) {
    openChannel();
    bodiesAlone();
  }
  const result = { open: [] as number[], bodies: [] as number[], keystroke: keystrokes(rounds), altDown: altDownSteps(rounds) };
  for (let i = 0; i < rounds; i++) {
    if (i % 2) {
      result.open.push(openChannel());
      result.bodies.push(bodiesAlone());
    } else {
      result.bodies.push(bodiesAlone());
      result.open.push(openChannel());
    }
  }
  return result;
};
