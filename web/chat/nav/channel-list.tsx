import { Hash, Lock, Pencil, Plus, User } from 'lucide-react';
import { memo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { avatarLabel } from '../../app/chat/member-avatar';
import { isDmKind, type Channel, type ChatMember, type DmPeer } from '../../app/chat/records';
import { badgeCount, type ChannelUnreadState } from '../../app/chat/unread';
import type { PresenceStatus } from '../../app/presence/presence-rules';
import { cappedCount } from '../../app/shell/rules';
import { cn } from '../../app/ui/cn';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label, Switch } from '../../app/ui/inputs';
import { sortChannelsForList } from './channel-order';

export interface ChannelListProps {
  channels: readonly Channel[];
  activeChannelId: string | null;
  unreadStates: ReadonlyMap<string, ChannelUnreadState>;
  draftChannelIds: ReadonlySet<string>;
  onlineChannelIds: readonly string[];
  dmStatuses: Readonly<Record<string, PresenceStatus>>;
  dmPeers: readonly DmPeer[];
  members: readonly ChatMember[];
  myUserId: string | null;
  onSelect(channelId: string): void;
  /** Resolves once created; a rejection keeps the dialog open with its message. */
  onCreate(name: string, kind: 'public' | 'private'): Promise<unknown>;
  onStartDm?(userIds: string[]): void;
}

/** A channel's label in lists: peers' names for direct messages, else its name. */
export function channelLabel(channel: Channel, peers: readonly DmPeer[], texts: { self: string; unnamed: string }): string {
  if (isDmKind(channel.kind)) {
    const names = peers.filter((peer) => peer.channelId === channel.id).map((peer) => peer.displayName || peer.accountName);
    return names.length ? names.join(', ') : texts.self;
  }
  return channel.name || texts.unnamed;
}

function CreateChannelDialog({ open, onOpenChange, onCreate }: { open: boolean; onOpenChange(open: boolean): void; onCreate: ChannelListProps['onCreate'] }) {
  const t = useTranslations('Messages');
  const tc = useTranslations('common');
  const [name, setName] = useState('');
  const [secret, setSecret] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    setBusy(true);
    setFailure(null);
    try {
      await onCreate(trimmed, secret ? 'private' : 'public');
      setName('');
      setSecret(false);
      onOpenChange(false);
    } catch (error) {
      setFailure(tc('actionFailed', { message: error instanceof Error ? error.message : String(error) }));
    } finally {
      setBusy(false);
    }
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) setFailure(null);
        onOpenChange(next);
      }}
      title={t('createChannel')}
      cancelLabel={t('cancel')}
      submitLabel={t('create')}
      submitDisabled={name.trim() === ''}
      busy={busy}
      onSubmit={() => void submit()}
    >
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <Label htmlFor="new-channel-name">{t('channelName')}</Label>
          <Input id="new-channel-name" autoFocus value={name} placeholder={t('channelNamePlaceholder')} onChange={(event) => setName(event.target.value)} />
        </div>
        <label className="flex items-center gap-2 text-sm">
          <Switch checked={secret} onCheckedChange={setSecret} aria-label={t('private')} />
          {t('private')}
        </label>
        {failure && <p role="alert" className="text-sm text-destructive">{failure}</p>}
      </div>
    </FormDialog>
  );
}

function StartDmDialog({
  open,
  onOpenChange,
  members,
  myUserId,
  onStart,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  members: readonly ChatMember[];
  myUserId: string | null;
  onStart(userIds: string[]): void;
}) {
  const t = useTranslations('Messages');
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const others = members.filter((member) => member.userId !== myUserId);
  const close = (next: boolean) => {
    if (!next) setChecked(new Set());
    onOpenChange(next);
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={close}
      title={t('newDirectMessage')}
      cancelLabel={t('cancel')}
      submitLabel={t('start')}
      submitDisabled={checked.size === 0}
      onSubmit={() => {
        onStart([...checked]);
        close(false);
      }}
    >
      {others.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('noOtherMembers')}</p>
      ) : (
        <ul className="max-h-[288px] overflow-y-auto">
          {others.map((member) => (
            <li key={member.userId}>
              <label className="flex items-center gap-2 rounded px-2 py-1.5 text-sm hover:bg-muted">
                <input
                  type="checkbox"
                  checked={checked.has(member.userId)}
                  onChange={(event) => {
                    const next = new Set(checked);
                    if (event.target.checked) next.add(member.userId);
                    else next.delete(member.userId);
                    setChecked(next);
                  }}
                />
                <span className="font-medium">{avatarLabel(member)}</span>
                <span className="text-xs text-muted-foreground">@{member.accountName}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
    </FormDialog>
  );
}

function SectionHeader({ title, addLabel, onAdd }: { title: string; addLabel?: string; onAdd?(): void }) {
  return (
    <div className="flex h-7 items-center px-2 text-xs font-medium tracking-wide text-faint uppercase">
      <span>{title}</span>
      {onAdd && addLabel && (
        <button type="button" aria-label={addLabel} title={addLabel} onClick={onAdd} className="ml-auto flex size-5 items-center justify-center rounded hover:bg-muted hover:text-foreground">
          <Plus className="size-3.5" aria-hidden />
        </button>
      )}
    </div>
  );
}

const NO_STATE: ChannelUnreadState = { kind: 'none' };

/** One row; rows whose inputs did not change skip rendering when the selection moves. */
const ChannelRow = memo(function ChannelRow({
  channel,
  state,
  active,
  draft,
  online,
  status,
  label,
  onSelect,
}: {
  channel: Channel;
  state: ChannelUnreadState;
  active: boolean;
  draft: boolean;
  online: boolean;
  status: PresenceStatus | undefined;
  label: string;
  onSelect(channelId: string): void;
}) {
  const t = useTranslations('Messages');
  const dm = isDmKind(channel.kind);
  const mentions = badgeCount(state);
  return (
    <li>
      <button
        type="button"
        data-channel-id={channel.id}
        data-state={state.kind}
        aria-current={active ? 'page' : undefined}
        onClick={() => onSelect(channel.id)}
        className={cn(
          'flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-sm text-muted-foreground hover:bg-sidebar-accent',
          active && 'bg-sidebar-accent text-foreground',
          (state.kind === 'unread' || state.kind === 'mention') && 'font-semibold text-foreground',
          (state.kind === 'muted' || state.kind === 'muted-mention') && 'opacity-60',
        )}
      >
        <span className="relative flex size-4 shrink-0 items-center justify-center">
          {dm ? <User className="size-4" aria-hidden /> : channel.kind === 'private' ? <Lock className="size-3.5" aria-hidden /> : <Hash className="size-3.5" aria-hidden />}
          {dm && online && (
            <span role="img" aria-label={t('online')} title={t('online')} className="absolute -right-0.5 -bottom-0.5 size-2 rounded-full border border-sidebar bg-green-500" />
          )}
        </span>
        <span className="min-w-0 flex-1 truncate" data-slot="channel-label">{label}</span>
        {status && <span title={status.text}>{status.emoji}</span>}
        {!active && draft && <Pencil className="size-3 shrink-0" aria-label={t('hasDraft')} role="img" />}
        {state.kind === 'unread' && <span className="sr-only">{t('unreadMessages')}</span>}
        {mentions > 0 && (
          <span data-slot="mention-badge" title={t('mentionAria', { count: mentions })} aria-label={t('mentionAria', { count: mentions })} className="min-w-5 shrink-0 rounded-full bg-notification px-1.5 text-center text-[10px] leading-4 font-semibold text-white">
            {cappedCount(mentions)}
          </span>
        )}
      </button>
    </li>
  );
});

/** The project's channels and direct messages with their unread, mention, draft and presence marks. */
export const ChannelList = memo(function ChannelList(props: ChannelListProps) {
  const t = useTranslations('Messages');
  const { channels, activeChannelId, unreadStates, draftChannelIds, onlineChannelIds, dmStatuses, dmPeers, members, myUserId, onSelect, onCreate, onStartDm } = props;
  const [creating, setCreating] = useState(false);
  const [startingDm, setStartingDm] = useState(false);
  const { topics, dms } = sortChannelsForList(channels, unreadStates, activeChannelId);
  const online = new Set(onlineChannelIds);
  const texts = { self: t('you'), unnamed: t('directMessages') };

  const row = (channel: Channel) => (
    <ChannelRow
      key={channel.id}
      channel={channel}
      state={unreadStates.get(channel.id) ?? NO_STATE}
      active={channel.id === activeChannelId}
      draft={draftChannelIds.has(channel.id)}
      online={online.has(channel.id)}
      status={isDmKind(channel.kind) ? dmStatuses[channel.id] : undefined}
      label={channelLabel(channel, dmPeers, texts)}
      onSelect={onSelect}
    />
  );

  return (
    <nav data-slot="channel-list" className="flex flex-col gap-2">
      <div>
        <SectionHeader title={t('channels')} addLabel={t('newChannel')} onAdd={() => setCreating(true)} />
        <ul>{topics.map(row)}</ul>
      </div>
      <div>
        <SectionHeader title={t('directMessages')} addLabel={onStartDm ? t('newDirectMessage') : undefined} onAdd={onStartDm ? () => setStartingDm(true) : undefined} />
        {dms.length > 0 && <ul>{dms.map(row)}</ul>}
      </div>
      <CreateChannelDialog open={creating} onOpenChange={setCreating} onCreate={onCreate} />
      {onStartDm && <StartDmDialog open={startingDm} onOpenChange={setStartingDm} members={members} myUserId={myUserId} onStart={onStartDm} />}
    </nav>
  );
});
