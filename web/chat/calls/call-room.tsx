// The running call: the LiveKit room with its stage, controls, links and host settings.
import {
  LiveKitRoom,
  RoomAudioRenderer,
  VideoTrack,
  isTrackReference,
  useLocalParticipant,
  useMediaDeviceSelect,
  useRoomContext,
  useTrackToggle,
  useTracks,
  type TrackReferenceOrPlaceholder,
} from '@livekit/components-react';
import { Track, type LocalVideoTrack } from 'livekit-client';
import { Clock, Copy, LayoutGrid, Link2, LogOut, Mic, MicOff, MonitorUp, PhoneOff, Settings, Square, Video, VideoOff } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import type { GuestLinkState } from '../../app/calls/guest-link';
import { isEndingSoon, participantInitial, type BackgroundEffect, type Call, type CallSession, type CallSettingsChange } from '../../app/calls/records';
import { logger } from '../../app/log/logger';
import { buildShareUrl } from '../../app/share/links';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { Input } from '../../app/ui/inputs';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuTrigger } from '../../app/ui/menus';
import type { ConnectOptions } from './connect-options';
import { DeviceMenu } from './device-menu';
import { useBackgroundProcessor } from './use-background-processor';

export const STRIP_WIDTH_PX = 176;

export interface CallRoomProps {
  session: CallSession;
  call: Call;
  channelName: string;
  isHost: boolean;
  sttBlocked: boolean;
  recordingBlocked: boolean;
  /** Minutes left until the plan ends the call; null without a limit. */
  minutesLeft: number | null;
  connectOptions: ConnectOptions;
  /** Where member and guest links point (no trailing slash). */
  linkOrigin: string;
  onLeft(): void;
  onEndForAll(): void;
  isEnding: boolean;
  onUpdateSettings(change: CallSettingsChange): void;
  guestLink: GuestLinkState;
  onCopyGuestLink(): void;
  backgroundEffect: BackgroundEffect;
  /** The background-effects menu of the footer. */
  effectsMenu: ReactNode;
}

export function CallRoom(props: CallRoomProps) {
  const { session, connectOptions } = props;
  const audio = connectOptions.audioEnabled ? (connectOptions.audioDeviceId ? { deviceId: connectOptions.audioDeviceId } : true) : false;
  const video = connectOptions.videoEnabled ? (connectOptions.videoDeviceId ? { deviceId: connectOptions.videoDeviceId } : true) : false;
  const options = useMemo(
    () => (connectOptions.audioOutputDeviceId ? { audioOutput: { deviceId: connectOptions.audioOutputDeviceId } } : {}),
    [connectOptions.audioOutputDeviceId],
  );
  return (
    <LiveKitRoom
      data-slot="call-room"
      className="flex h-full w-full flex-col bg-neutral-950 text-white"
      serverUrl={session.livekitUrl}
      token={session.token}
      connect
      audio={audio}
      video={video}
      options={options}
      onDisconnected={() => props.onLeft()}
      onError={(error) => logger.error('[features/call] room error:', { error: error.message })}
    >
      <RoomHeader {...props} />
      <CallStage />
      <RoomAudioRenderer />
      <RoomFooter {...props} />
    </LiveKitRoom>
  );
}

function RoomHeader({ channelName, call, minutesLeft: minutes }: CallRoomProps) {
  const t = useTranslations('Call');
  return (
    <header className="flex h-12 shrink-0 items-center gap-2 px-4">
      <h1 className="truncate font-semibold" data-slot="call-channel">
        {channelName}
      </h1>
      {(call.sttEnabled || call.recordVideo) && (
        <span title={t('recTooltip')} data-slot="call-rec" className="rounded bg-red-600 px-1.5 py-0.5 text-xs font-semibold">
          {t('rec')}
        </span>
      )}
      {call.sttEnabled && (
        <span title={t('minutesBadgeTooltip')} data-slot="call-minutes" className="rounded bg-neutral-700 px-1.5 py-0.5 text-xs">
          {t('minutesBadge')}
        </span>
      )}
      {isEndingSoon(minutes) && (
        <span title={t('minutesLeftTooltip')} data-slot="call-minutes-left" className="ml-auto flex items-center gap-1 rounded bg-amber-600 px-1.5 py-0.5 text-xs">
          <Clock className="size-3" aria-hidden />
          {t('minutesLeft', { minutes: minutes ?? 0 })}
        </span>
      )}
    </header>
  );
}

function Tile({ trackRef, className }: { trackRef: TrackReferenceOrPlaceholder; className?: string }) {
  const t = useTranslations('Call');
  const participant = trackRef.participant;
  const name = participant.name || participant.identity;
  const shown = isTrackReference(trackRef) && !trackRef.publication.isMuted;
  return (
    <div
      data-slot="call-tile"
      data-local={participant.isLocal ? 'true' : 'false'}
      data-source={trackRef.source}
      className={cn('relative flex min-h-0 min-w-0 items-center justify-center overflow-hidden rounded-lg bg-neutral-800', className)}
    >
      {shown && isTrackReference(trackRef) ? (
        <VideoTrack trackRef={trackRef} className={cn('size-full object-cover', participant.isLocal && trackRef.source === Track.Source.Camera && '-scale-x-100')} />
      ) : (
        <span className="flex size-16 items-center justify-center rounded-full bg-neutral-600 text-2xl font-semibold" data-slot="call-tile-placeholder">
          {participantInitial(name)}
        </span>
      )}
      <span className="absolute bottom-2 left-2 rounded bg-black/50 px-2 py-0.5 text-xs">{participant.isLocal ? `${name} (${t('you')})` : name}</span>
    </div>
  );
}

/** Every camera (a placeholder where there is none) and every screen share, in a grid or around one in focus. */
export function CallStage() {
  const t = useTranslations('Call');
  const tracks = useTracks(
    [
      { source: Track.Source.Camera, withPlaceholder: true },
      { source: Track.Source.ScreenShare, withPlaceholder: false },
    ],
    { onlySubscribed: false },
  );
  const [layout, setLayout] = useState<'gallery' | 'speaker'>('gallery');
  const share = tracks.find((track) => track.source === Track.Source.ScreenShare && isTrackReference(track));
  const mode = share ? 'speaker' : layout;
  const focus = share ?? tracks[0];
  const others = tracks.filter((track) => track !== focus);
  const key = (track: TrackReferenceOrPlaceholder) => `${track.participant.identity}:${track.source}`;
  const columns = Math.ceil(Math.sqrt(Math.max(1, tracks.length)));

  return (
    <div data-slot="call-stage" data-layout={mode} className="relative min-h-0 flex-1 p-3">
      {!share && (
        <button
          type="button"
          onClick={() => setLayout((l) => (l === 'gallery' ? 'speaker' : 'gallery'))}
          className="absolute right-5 top-5 z-10 flex items-center gap-1 rounded bg-black/60 px-2 py-1 text-xs hover:bg-black/80"
        >
          {layout === 'gallery' ? <Square className="size-3" aria-hidden /> : <LayoutGrid className="size-3" aria-hidden />}
          {layout === 'gallery' ? t('speakerView') : t('galleryView')}
        </button>
      )}
      {mode === 'gallery' ? (
        <div className="grid size-full gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
          {tracks.map((track) => (
            <Tile key={key(track)} trackRef={track} />
          ))}
        </div>
      ) : (
        <div className="flex size-full gap-3">
          {focus && <Tile trackRef={focus} className="flex-1" />}
          {others.length > 0 && (
            <div className="flex shrink-0 flex-col gap-3 overflow-y-auto" style={{ width: STRIP_WIDTH_PX }}>
              {others.map((track) => (
                <Tile key={key(track)} trackRef={track} className="aspect-video w-full shrink-0" />
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function FooterToggle({ source, onLabel, offLabel, onIcon, offIcon, menu }: { source: Track.Source.Microphone | Track.Source.Camera; onLabel: string; offLabel: string; onIcon: ReactNode; offIcon: ReactNode; menu: ReactNode }) {
  const { enabled, pending, toggle } = useTrackToggle({ source });
  const label = enabled ? onLabel : offLabel;
  return (
    <div className="flex items-center rounded-full bg-neutral-800">
      <button
        type="button"
        aria-label={label}
        title={label}
        aria-pressed={enabled}
        disabled={pending}
        onClick={() => void toggle()}
        className={cn('flex size-10 items-center justify-center rounded-full', enabled ? 'hover:bg-neutral-700' : 'bg-red-600 hover:bg-red-500')}
      >
        {enabled ? onIcon : offIcon}
      </button>
      <div className="pr-2">{menu}</div>
    </div>
  );
}

function RoomDeviceMenu({ kind, fallback }: { kind: 'audioinput' | 'videoinput'; fallback: string }) {
  const { devices, activeDeviceId, setActiveMediaDevice } = useMediaDeviceSelect({ kind });
  return (
    <DeviceMenu
      kind={kind}
      devices={devices}
      chosenId={activeDeviceId || undefined}
      onChoose={(id) => void setActiveMediaDevice(id).catch((error: unknown) => logger.warn('[features/call] device switch failed:', { error: String(error) }))}
      fallback={fallback}
      icon={null}
      compact
    />
  );
}

function canShareScreen(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getDisplayMedia === 'function';
}

function ScreenShareToggle() {
  const t = useTranslations('Call');
  const { enabled, pending, toggle } = useTrackToggle({
    source: Track.Source.ScreenShare,
    captureOptions: { audio: true, selfBrowserSurface: 'include' },
  });
  const label = enabled ? t('stopSharing') : t('shareScreen');
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={enabled}
      disabled={pending}
      onClick={() => void toggle()}
      className={cn('flex size-10 items-center justify-center rounded-full', enabled ? 'bg-primary text-primary-foreground' : 'bg-neutral-800 hover:bg-neutral-700')}
    >
      <MonitorUp className="size-4" aria-hidden />
    </button>
  );
}

function LocalBackgroundEffect({ effect }: { effect: BackgroundEffect }) {
  const { cameraTrack } = useLocalParticipant();
  const track = (cameraTrack?.track ?? null) as LocalVideoTrack | null;
  useBackgroundProcessor(track, effect);
  return null;
}

async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
  await navigator.clipboard.writeText(text);
}

export function MemberLinkButton({ callId, origin, copy = writeClipboard }: { callId: string; origin: string; copy?(text: string): Promise<void> }) {
  const t = useTranslations('Call');
  const [state, setState] = useState<{ copied: boolean; manual: string | null; failed: boolean }>({ copied: false, manual: null, failed: false });
  const onClick = () => {
    const built = buildShareUrl({ kind: 'call', id: callId }, origin);
    if (!built.ok) {
      setState({ copied: false, manual: null, failed: true });
      return;
    }
    copy(built.value).then(
      () => {
        setState({ copied: true, manual: null, failed: false });
        setTimeout(() => setState((s) => ({ ...s, copied: false })), 2000);
      },
      () => setState({ copied: false, manual: built.value, failed: false }),
    );
  };
  return (
    <div className="flex items-center gap-2">
      <Button size="sm" variant="secondary" data-slot="member-link" onClick={onClick}>
        <Link2 aria-hidden />
        {state.copied ? t('memberLinkCopied') : t('copyMemberLink')}
      </Button>
      {state.manual && <Input readOnly aria-label={t('selectMemberLink')} value={state.manual} className="h-8 w-64" onFocus={(e) => e.currentTarget.select()} />}
      {state.failed && <span className="text-xs text-red-400">{t('copyFailed')}</span>}
    </div>
  );
}

function GuestLinkControls({ state, onCopy }: { state: GuestLinkState; onCopy(): void }) {
  const t = useTranslations('Call');
  return (
    <div className="flex items-center gap-2">
      <Button size="sm" variant="secondary" data-slot="guest-link" onClick={onCopy} aria-busy={state.pending}>
        <Copy aria-hidden />
        {state.copied ? t('copied') : t('copyGuestLink')}
      </Button>
      {state.manualLink && <Input readOnly aria-label={t('selectGuestLink')} value={state.manualLink} className="h-8 w-64" onFocus={(e) => e.currentTarget.select()} />}
      {state.failed && <span className="text-xs text-red-400">{t('copyFailed')}</span>}
    </div>
  );
}

export function MeetingSettingsMenu({
  sttEnabled,
  recordVideo,
  guestAccess,
  sttBlocked,
  recordingBlocked,
  onChange,
}: {
  sttEnabled: boolean;
  recordVideo: boolean;
  guestAccess: boolean;
  sttBlocked: boolean;
  recordingBlocked: boolean;
  onChange(change: CallSettingsChange): void;
}) {
  const t = useTranslations('Call');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger aria-label={t('meetingOptions')} title={t('meetingOptions')} data-slot="meeting-options" className="flex size-10 items-center justify-center rounded-full bg-neutral-800 hover:bg-neutral-700">
        <Settings className="size-4" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-72">
        <DropdownMenuLabel>{t('meetingOptions')}</DropdownMenuLabel>
        <DropdownMenuItem disabled={!sttEnabled && sttBlocked} onSelect={() => onChange({ sttEnabled: !sttEnabled })} className="flex-col items-start gap-0">
          <span>{sttEnabled ? t('turnOffAiMinutes') : t('aiMeetingMinutes')}</span>
          {!sttEnabled && sttBlocked && <span className="text-xs text-muted-foreground">{t('outOfCredits')}</span>}
        </DropdownMenuItem>
        <DropdownMenuItem disabled={!recordVideo && recordingBlocked} onSelect={() => onChange({ recordVideo: !recordVideo })} className="flex-col items-start gap-0">
          <span>{recordVideo ? t('stopVideoRecording') : t('recordVideo')}</span>
          {!recordVideo && recordingBlocked && <span className="text-xs text-muted-foreground">{t('recordingNotAvailable')}</span>}
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onChange({ guestAccess: !guestAccess })} className="flex-col items-start gap-0">
          <span>{guestAccess ? t('disableGuestLink') : t('allowGuestLink')}</span>
          <span className="text-xs text-muted-foreground">{t('allowGuestLinkHint')}</span>
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function RoomFooter(props: CallRoomProps) {
  const t = useTranslations('Call');
  const { call, isHost } = props;
  return (
    <footer data-slot="call-footer" className="flex shrink-0 flex-wrap items-center justify-center gap-2 px-4 py-3">
      <FooterToggle
        source={Track.Source.Microphone}
        onLabel={t('turnOffMicrophone')}
        offLabel={t('turnOnMicrophone')}
        onIcon={<Mic className="size-4" />}
        offIcon={<MicOff className="size-4" />}
        menu={<RoomDeviceMenu kind="audioinput" fallback={t('microphone')} />}
      />
      <FooterToggle
        source={Track.Source.Camera}
        onLabel={t('turnOffCamera')}
        offLabel={t('turnOnCamera')}
        onIcon={<Video className="size-4" />}
        offIcon={<VideoOff className="size-4" />}
        menu={<RoomDeviceMenu kind="videoinput" fallback={t('camera')} />}
      />
      {canShareScreen() && <ScreenShareToggle />}
      {props.effectsMenu}
      <LocalBackgroundEffect effect={props.backgroundEffect} />
      <MemberLinkButton callId={call.id} origin={props.linkOrigin} />
      {call.guestAccess && <GuestLinkControls state={props.guestLink} onCopy={props.onCopyGuestLink} />}
      {isHost && (
        <MeetingSettingsMenu
          sttEnabled={call.sttEnabled}
          recordVideo={call.recordVideo}
          guestAccess={!!call.guestAccess}
          sttBlocked={props.sttBlocked}
          recordingBlocked={props.recordingBlocked}
          onChange={props.onUpdateSettings}
        />
      )}
      <LeaveButton label={t('leave')} />
      {isHost && (
        <Button variant="destructive" data-slot="end-for-all" disabled={props.isEnding} onClick={props.onEndForAll}>
          <PhoneOff aria-hidden />
          {t('endForAll')}
        </Button>
      )}
    </footer>
  );
}

function LeaveButton({ label }: { label: string }) {
  const room = useRoomContext();
  return (
    <Button variant="secondary" data-slot="call-leave" onClick={() => void room.disconnect()}>
      <LogOut aria-hidden />
      {label}
    </Button>
  );
}
