// The video-call view of one channel: checks the channel and a shared link's call, then the lobby,
// the room, and the screen after leaving.
import { Video } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useAuth } from '../../app/auth/auth-store';
import { createGuestLink } from '../../app/calls/calls';
import { guestLinkPath, linkOrigin, useGuestLinkCopy } from '../../app/calls/guest-link';
import { useActiveCall, useEndCall, useJoinCall, useMinutesLeft, useUpdateCallSettings } from '../../app/calls/hooks';
import {
  loadBackgroundEffect,
  saveBackgroundEffect,
  type BackgroundEffect,
  type CallSession,
  type CallSettingsChange,
  type CallStartSettings,
} from '../../app/calls/records';
import { useCallPresence, useCallSignal } from '../../app/calls/signal';
import { useChannel } from '../../app/chat/hooks';
import { getSupabaseClient } from '../../app/cloud/client';
import { isDesktop } from '../../app/desktop/bridge';
import { CreditsExhaustedError, RecordingNotAvailableError } from '../../app/meetings/invoke';
import { Button } from '../../app/ui/button';
import { BackgroundEffectPicker } from './background-picker';
import { CallLobby } from './call-lobby';
import type { ConnectOptions } from './connect-options';
import { LazyCallRoom as CallRoom } from './lazy-parts';
import { JOIN_ERROR_KEYS, joinRefusal } from './join-errors';

export interface CallPageProps {
  channelId: string;
  expectedCallId?: string;
}

/** The call page's address on `origin`, as the call-window fragment of the page. */
export function callPageAddress(origin: string, channelId: string, expectedCallId?: string): string {
  const base = `${origin.replace(/\/+$/, '')}/#/call/${channelId}`;
  return expectedCallId ? `${base}?call=${expectedCallId}` : base;
}

/** The name announced to the others: the session's "name", else its "display_name", else nothing. */
function metadataName(meta: Record<string, unknown> | undefined): string {
  for (const key of ['name', 'display_name']) {
    const value = meta?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return '';
}

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="flex h-full w-full flex-col items-center justify-center gap-3 p-6 text-center">{children}</div>;
}

async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
  await navigator.clipboard.writeText(text);
}

function pageOrigin(): string | null {
  if (typeof window === 'undefined') return null;
  const { protocol, origin } = window.location;
  return protocol === 'http:' || protocol === 'https:' ? origin : null;
}

export function CallPage({ channelId, expectedCallId }: CallPageProps) {
  const t = useTranslations('Call');
  const locale = useLocale();
  const { user } = useAuth();
  const { channel, isLoading: channelLoading } = useChannel(channelId);
  const status = useActiveCall(channelId);
  const join = useJoinCall(channelId, expectedCallId);
  const end = useEndCall(channelId);
  const update = useUpdateCallSettings(channelId);

  const [session, setSession] = useState<CallSession | null>(null);
  const [connectOptions, setConnectOptions] = useState<ConnectOptions>({ audioEnabled: true, videoEnabled: true });
  const [left, setLeft] = useState(false);
  const [prepared, setPrepared] = useState(false);
  const [sttBlocked, setSttBlocked] = useState(false);
  const [recordingRefused, setRecordingRefused] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [backgroundEffect, setBackgroundEffect] = useState<BackgroundEffect>(() => loadBackgroundEffect());

  const joined = session !== null && !left;
  const myName = metadataName(user?.user_metadata);
  // The call's topic is private: without a signed-in user there is nothing to listen to.
  const { participants } = useCallSignal(user ? channelId : null);
  const { notifyEnded } = useCallPresence(channelId, user?.id, myName, joined);

  // The call as the status knows it now (settings changed by the host), else as joined.
  const liveCall = session && status.activeCall?.id === session.call.id ? status.activeCall : session?.call ?? null;
  const limits = status.limits ?? session?.limits ?? null;
  const recordingBlocked = recordingRefused || limits?.videoRecordingAllowed === false;
  const origin = linkOrigin(isDesktop(), pageOrigin());
  const minutesLeft = useMinutesLeft(limits?.endsAt ?? null);

  const guest = useGuestLinkCopy(liveCall?.id ?? '', !!liveCall?.guestAccess, {
    create: (callId) => createGuestLink(getSupabaseClient(), callId),
    writeClipboard,
    address: (link) => guestLinkPath(origin, locale, link.callId, link.token),
  });

  const changeEffect = useCallback((effect: BackgroundEffect) => {
    setBackgroundEffect(effect);
    saveBackgroundEffect(effect);
  }, []);

  const onJoin = useCallback(
    (settings: CallStartSettings, options: ConnectOptions) => {
      setErrorMessage(null);
      join.mutate(settings, {
        onSuccess: (next) => {
          setConnectOptions(options);
          setSession(next);
          setLeft(false);
        },
        onError: (error) => {
          const refusal = joinRefusal(error);
          if (refusal === 'credits') setSttBlocked(true);
          if (refusal === 'recording') setRecordingRefused(true);
          setErrorMessage(t(JOIN_ERROR_KEYS[refusal]));
        },
      });
    },
    [join, t],
  );

  const onUpdateSettings = useCallback(
    (change: CallSettingsChange) => {
      if (!liveCall) return;
      update.mutate(
        { callId: liveCall.id, settings: change },
        {
          onError: (error) => {
            if (error instanceof CreditsExhaustedError) setSttBlocked(true);
            if (error instanceof RecordingNotAvailableError) setRecordingRefused(true);
          },
        },
      );
    },
    [liveCall, update],
  );

  const onEndForAll = useCallback(() => {
    if (!liveCall) return;
    end.mutate(liveCall.id, {
      onSuccess: async () => {
        await notifyEnded();
        setLeft(true);
      },
    });
  }, [end, liveCall, notifyEnded]);

  const channelName = channel ? channel.name || t('directMessages') : '';
  const browserAddress = useMemo(() => {
    const web = linkOrigin(true, null);
    return web ? callPageAddress(web, channelId, expectedCallId) : null;
  }, [channelId, expectedCallId]);

  if (channelLoading) {
    return (
      <Centered>
        <Video className="size-10 animate-pulse text-muted-foreground" aria-hidden data-slot="call-loading" />
      </Centered>
    );
  }
  if (!channel) {
    return (
      <Centered>
        <h1 className="text-lg font-semibold">{t('channelNotFound')}</h1>
        <p className="text-sm text-muted-foreground">{t('channelNotFoundBody')}</p>
      </Centered>
    );
  }

  if (expectedCallId && !session && !left) {
    if (status.isLoading) return <Centered>{t('loadingMeeting')}</Centered>;
    if (status.isError) return <Centered>{t('linkFailed')}</Centered>;
    if (status.activeCall?.id.toLowerCase() !== expectedCallId.toLowerCase()) {
      return (
        <Centered>
          <p data-slot="call-ended">{t('meetingEnded')}</p>
        </Centered>
      );
    }
    if (!prepared) {
      return (
        <Centered>
          <Button size="lg" data-slot="prepare-to-join" onClick={() => setPrepared(true)}>
            {t('prepareToJoin')}
          </Button>
        </Centered>
      );
    }
  }

  if (session && !left && liveCall) {
    return (
      <CallRoom
        session={session}
        call={liveCall}
        channelName={channelName}
        isHost={user?.id === session.call.startedBy}
        sttBlocked={sttBlocked}
        recordingBlocked={recordingBlocked}
        minutesLeft={minutesLeft}
        connectOptions={connectOptions}
        linkOrigin={origin}
        onLeft={() => setLeft(true)}
        onEndForAll={onEndForAll}
        isEnding={end.isPending}
        onUpdateSettings={onUpdateSettings}
        guestLink={guest.state}
        onCopyGuestLink={guest.copy}
        backgroundEffect={backgroundEffect}
        effectsMenu={<BackgroundEffectPicker effect={backgroundEffect} onChange={changeEffect} variant="footer" />}
      />
    );
  }

  if (left) {
    return (
      <Centered>
        <h1 className="text-lg font-semibold" data-slot="call-left">
          {t('youLeft')}
        </h1>
        <div className="flex gap-2">
          <Button
            onClick={() => {
              setSession(null);
              setLeft(false);
            }}
          >
            {t('rejoin')}
          </Button>
          <Button variant="outline" onClick={() => window.close()}>
            {t('closeWindow')}
          </Button>
        </div>
      </Centered>
    );
  }

  return (
    <CallLobby
      channelName={channelName}
      myName={myName}
      mode={status.activeCall ? 'join' : 'start'}
      participants={participants}
      sttBlocked={sttBlocked}
      recordingBlocked={recordingBlocked}
      isJoining={join.isPending}
      errorMessage={errorMessage}
      onJoin={onJoin}
      backgroundEffect={backgroundEffect}
      onChangeBackgroundEffect={changeEffect}
      browserAddress={browserAddress}
    />
  );
}
