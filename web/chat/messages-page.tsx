import { Menu, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useChannels, useChannelsLoading, useIsSignedIn, useSharedChannel } from '../app/chat/hooks';
import { useCreateChannel } from '../app/chat/writes';
import { useCurrentProject, useCurrentWorkspaceId } from '../app/context/hooks';
import { workNavStore } from '../app/context/work-nav-store';
import { useRouter } from '../app/router/nav-adapter';
import { trackShareEvent } from '../app/share/metrics';
import { Button } from '../app/ui/button';
import { SkeletonRows } from '../app/ui/skeleton';
import { useSharedProjects } from '../app/work/hooks';
import { ChannelView } from './channel/channel-view';
import { ThreadView } from './channel/thread-view';
import { chatNavStore } from './nav/chat-nav-store';
import { pickChannel } from './nav/channel-order';
import { ProjectChannelList } from './nav/project-channel-list';

export interface MessagesPageProps {
  channelId?: string;
  messageId?: string;
  openThread?: boolean;
  fromShare?: boolean;
}

type ScopeStatus = 'temporary' | 'loading' | 'ready' | 'unavailable';

function Centered({ title, body, children }: { title: string; body: string; children?: ReactNode }) {
  return (
    <div data-slot="messages-empty" className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{body}</p>
      {children}
    </div>
  );
}

/** The narrow window's bar above the channel and the sliding channel-list panel. */
function NarrowChannelPanel({ projectId, channelName }: { projectId: string; channelName: string | null }) {
  const t = useTranslations('Messages');
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  return (
    <div className="lg:hidden">
      <button type="button" aria-label={t('openChannelList')} onClick={() => setOpen(true)} className="flex h-10 w-full items-center gap-2 border-b border-border px-3 text-sm font-medium">
        <Menu className="size-4" aria-hidden />
        <span className="truncate">{channelName ?? t('channels')}</span>
      </button>
      {open && (
        <div className="fixed inset-0 z-40">
          <button type="button" aria-label={t('closeChannelList')} className="absolute inset-0 bg-black/40" onClick={close} />
          <div role="dialog" aria-label={t('messagesTitle')} data-slot="narrow-channel-panel" className="absolute inset-y-0 left-0 flex w-[85%] max-w-[320px] flex-col bg-sidebar shadow-xl">
            <div className="flex items-center border-b border-border px-3 py-2">
              <h2 className="font-semibold">{t('messagesTitle')}</h2>
              <button type="button" aria-label={t('closeChannelList')} onClick={close} className="ml-auto flex size-7 items-center justify-center rounded-md hover:bg-muted">
                <X className="size-4" aria-hidden />
              </button>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto p-2">
              <ProjectChannelList projectId={projectId} onChosen={close} />
            </div>
          </div>
        </div>
      )}
    </div>
  );
}

export function MessagesPage({ channelId, messageId, openThread = false, fromShare = false }: MessagesPageProps) {
  const t = useTranslations('Messages');
  const signedIn = useIsSignedIn();
  const project = useCurrentProject();
  const projectId = project?.id ?? null;
  const workspaceId = useCurrentWorkspaceId();
  const { replace } = useRouter();
  const channels = useChannels(projectId);
  const channelsLoading = useChannelsLoading(projectId);
  const active = chatNavStore((state) => state.activeChannelId);
  const threadRootId = chatNavStore((state) => state.threadRootId);
  const remembered = chatNavStore((state) => (projectId ? state.lastChannelByProject[projectId] : undefined));
  const createGeneral = useCreateChannel(projectId);

  // A channel of the selected project's list is known at once; any other is looked up as a link.
  const listed = channelId ? channels.find((channel) => channel.id === channelId) ?? null : null;
  const lookup = useSharedChannel(channelId && !listed ? channelId : null);
  const { projects, isLoading: projectsLoading, isError: projectsFailed } = useSharedProjects();
  const linkChannel = listed ?? lookup.channel;
  const linkProject = linkChannel ? projects.find((p) => p.id === linkChannel.projectId) ?? null : null;
  const scope: ScopeStatus = listed ? 'ready' : projectsFailed ? 'temporary' : projectsLoading ? 'loading' : linkProject ? 'ready' : 'unavailable';

  // Without a channel in the path: the remembered or first channel, replacing the path.
  useEffect(() => {
    if (channelId || channels.length === 0) return;
    const target = pickChannel({ lastChannelId: remembered, channels });
    if (!target) return;
    chatNavStore.getState().setActiveChannel(target);
    replace(`/messages/${encodeURIComponent(target)}`);
  }, [channelId, channels, remembered, replace]);

  // A link to a channel of another workspace or project switches there first, once per combination.
  const asked = useRef<string | null>(null);
  useEffect(() => {
    if (!linkChannel || !linkProject || listed) return;
    if (linkProject.id === projectId) return;
    const combination = `${linkProject.workspaceId}:${linkProject.id}`;
    if (asked.current === combination) return;
    asked.current = combination;
    workNavStore.getState().requestScope(linkProject.workspaceId, linkProject.id);
  }, [linkChannel, linkProject, listed, projectId, workspaceId]);

  const inProject = !!linkChannel && linkChannel.projectId === projectId;
  useEffect(() => {
    if (channelId && inProject) chatNavStore.getState().setActiveChannel(channelId);
  }, [channelId, inProject]);

  const shown = channelId ? (inProject && active === channelId ? linkChannel : null) : (channels.find((c) => c.id === active) ?? null);
  useEffect(() => {
    if (shown) chatNavStore.getState().rememberChannel(shown.projectId, shown.id);
  }, [shown]);

  // Share measurements, only for navigations that came from a share link.
  const ready = fromShare && signedIn && !!shown && scope === 'ready';
  const trackedChannel = useRef<string | null>(null);
  const trackedMessage = useRef<string | null>(null);
  useEffect(() => {
    if (!ready || messageId || !shown || trackedChannel.current === shown.id) return;
    trackedChannel.current = shown.id;
    trackShareEvent('destination_opened', 'channel');
  }, [ready, messageId, shown]);
  const onFocusedMessageVisible = useCallback(
    (id: string) => {
      if (!ready || !shown) return;
      const key = `${shown.id}:${id}`;
      if (trackedMessage.current === key) return;
      trackedMessage.current = key;
      trackShareEvent('destination_opened', 'message');
    },
    [ready, shown],
  );

  let main: ReactNode;
  const linkFailed = !!channelId && !listed && (lookup.isError || (!lookup.isLoading && !lookup.channel) || scope === 'temporary' || scope === 'unavailable');
  const linkPending = !!channelId && !shown && !linkFailed && (lookup.isLoading || scope === 'loading' || (!!linkChannel && scope === 'ready'));
  if (linkPending) {
    main = <SkeletonRows rows={6} label={t('loading')} className="flex-1" />;
  } else if (linkFailed) {
    main = <Centered title={t('unableToOpenLink')} body={lookup.isError || scope === 'temporary' ? t('linkFailed') : t('linkUnavailable')} />;
  } else if (!projectId) {
    main = <Centered title={t('selectProject')} body={t('selectProjectBody')} />;
  } else if (channels.length === 0) {
    main = channelsLoading ? (
      <SkeletonRows rows={6} label={t('loading')} className="flex-1" />
    ) : (
      <Centered title={t('noChannels')} body={t('noChannelsBody')}>
        <Button onClick={() => createGeneral.mutate({ name: 'general', kind: 'public' })} disabled={createGeneral.isPending}>
          {t('createGeneral')}
        </Button>
      </Centered>
    );
  } else if (shown) {
    const linked = channelId === shown.id;
    main = (
      <div className="flex min-h-0 flex-1">
        <ChannelView
          key={shown.id}
          channel={shown}
          focusMessageId={linked ? (messageId ?? null) : null}
          openFocusedThread={linked && openThread}
          onFocusedMessageVisible={onFocusedMessageVisible}
        />
        {threadRootId && (
          <ThreadView
            key={`${shown.id}:${threadRootId}`}
            channelId={shown.id}
            rootId={threadRootId}
            projectId={shown.projectId}
            focusMessageId={linked ? (messageId ?? null) : null}
            openFocusedThread={linked && openThread}
            onFocusedMessageVisible={onFocusedMessageVisible}
          />
        )}
      </div>
    );
  } else {
    main = <Centered title={t('selectChannel')} body={t('selectChannelBody')} />;
  }

  return (
    <div data-slot="messages-page" data-scope={channelId ? scope : undefined} data-link={channelId ? (lookup.isLoading ? 'loading' : lookup.channel ? 'found' : listed ? 'listed' : 'missing') : undefined} className="flex h-full min-h-0 flex-col">
      {projectId && <NarrowChannelPanel projectId={projectId} channelName={shown ? shown.name : null} />}
      {main}
    </div>
  );
}
