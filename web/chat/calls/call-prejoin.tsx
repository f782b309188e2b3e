// The screen before joining: camera and microphone preview, device choice and the join button.
import { createLocalAudioTrack, createLocalVideoTrack, type LocalAudioTrack, type LocalVideoTrack } from 'livekit-client';
import { Mic, MicOff, Speaker, Video, VideoOff } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import type { BackgroundEffect } from '../../app/calls/records';
import { logger } from '../../app/log/logger';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { DeviceMenu, useDevices } from './device-menu';
import { useBackgroundProcessor } from './use-background-processor';

import type { ConnectOptions } from './connect-options';

export type { ConnectOptions };

export interface CallPrejoinProps {
  displayName: string;
  heading: string;
  subtitle: ReactNode;
  extras?: ReactNode;
  joinLabel: string;
  joinDisabled?: boolean;
  isJoining: boolean;
  errorMessage: string | null;
  onJoin(options: ConnectOptions): void;
  backgroundEffect: BackgroundEffect;
  effectsMenu: ReactNode;
}

/** Preview tracks for the enabled kinds with the chosen devices, replaced whenever the choice changes. */
function usePreviewTracks(options: ConnectOptions) {
  const [video, setVideo] = useState<LocalVideoTrack | null>(null);
  const [audio, setAudio] = useState<LocalAudioTrack | null>(null);
  const { videoEnabled, videoDeviceId, audioEnabled, audioDeviceId } = options;

  useEffect(() => {
    if (!videoEnabled) return;
    let live = true;
    let made: LocalVideoTrack | null = null;
    createLocalVideoTrack(videoDeviceId ? { deviceId: { exact: videoDeviceId } } : {})
      .then((track) => {
        if (!live) {
          track.stop();
          return;
        }
        made = track;
        setVideo(track);
      })
      .catch((error: unknown) => logger.warn('[features/call] prejoin device error:', { error: String(error) }));
    return () => {
      live = false;
      made?.stop();
      setVideo(null);
    };
  }, [videoEnabled, videoDeviceId]);

  useEffect(() => {
    if (!audioEnabled) return;
    let live = true;
    let made: LocalAudioTrack | null = null;
    createLocalAudioTrack(audioDeviceId ? { deviceId: { exact: audioDeviceId } } : {})
      .then((track) => {
        if (!live) {
          track.stop();
          return;
        }
        made = track;
        setAudio(track);
      })
      .catch((error: unknown) => logger.warn('[features/call] prejoin device error:', { error: String(error) }));
    return () => {
      live = false;
      made?.stop();
      setAudio(null);
    };
  }, [audioEnabled, audioDeviceId]);

  return { video, audio };
}

function RoundToggle({ on, onLabel, offLabel, onIcon, offIcon, onToggle }: { on: boolean; onLabel: string; offLabel: string; onIcon: ReactNode; offIcon: ReactNode; onToggle(): void }) {
  const label = on ? onLabel : offLabel;
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={on}
      onClick={onToggle}
      className={cn('flex size-10 items-center justify-center rounded-full', on ? 'bg-black/50 text-white hover:bg-black/70' : 'bg-red-600 text-white hover:bg-red-500')}
    >
      {on ? onIcon : offIcon}
    </button>
  );
}

export function CallPrejoin(props: CallPrejoinProps) {
  const t = useTranslations('Call');
  const [options, setOptions] = useState<ConnectOptions>({ audioEnabled: true, videoEnabled: true });
  const { video, audio } = usePreviewTracks(options);
  useBackgroundProcessor(video, props.backgroundEffect);
  const element = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    const target = element.current;
    if (!video || !target) return;
    video.attach(target);
    return () => {
      video.detach(target);
    };
  }, [video]);

  // Device labels are readable once a preview track has been granted.
  const granted = `${video ? 'v' : ''}${audio ? 'a' : ''}`;
  const microphones = useDevices('audioinput', granted);
  const speakers = useDevices('audiooutput', granted);
  const cameras = useDevices('videoinput', granted);

  return (
    <div data-slot="call-prejoin" className="flex h-full w-full flex-col items-center justify-center gap-8 overflow-y-auto p-6 lg:flex-row">
      <div className="flex w-full max-w-2xl flex-col gap-3">
        <div className="relative aspect-video w-full overflow-hidden rounded-xl bg-neutral-900">
          {options.videoEnabled && video ? (
            <video ref={element} data-slot="prejoin-preview" className="size-full -scale-x-100 object-cover" muted playsInline autoPlay />
          ) : (
            <div className="flex size-full items-center justify-center text-sm text-neutral-300">{t('cameraOff')}</div>
          )}
          <span className="absolute left-3 top-3 rounded bg-black/50 px-2 py-0.5 text-xs text-white">{props.displayName}</span>
          <div className="absolute bottom-3 left-1/2 flex -translate-x-1/2 gap-3">
            <RoundToggle
              on={options.audioEnabled}
              onLabel={t('turnOffMicrophone')}
              offLabel={t('turnOnMicrophone')}
              onIcon={<Mic className="size-4" />}
              offIcon={<MicOff className="size-4" />}
              onToggle={() => setOptions((o) => ({ ...o, audioEnabled: !o.audioEnabled }))}
            />
            <RoundToggle
              on={options.videoEnabled}
              onLabel={t('turnOffCamera')}
              offLabel={t('turnOnCamera')}
              onIcon={<Video className="size-4" />}
              offIcon={<VideoOff className="size-4" />}
              onToggle={() => setOptions((o) => ({ ...o, videoEnabled: !o.videoEnabled }))}
            />
          </div>
          <div className="absolute bottom-3 right-3">{props.effectsMenu}</div>
        </div>
        <div className="flex flex-wrap items-center justify-center gap-2">
          <DeviceMenu
            kind="audioinput"
            devices={microphones}
            chosenId={options.audioDeviceId}
            onChoose={(id) => setOptions((o) => ({ ...o, audioDeviceId: id }))}
            fallback={t('microphone')}
            icon={<Mic className="size-4" aria-hidden />}
          />
          <DeviceMenu
            kind="audiooutput"
            devices={speakers}
            chosenId={options.audioOutputDeviceId}
            onChoose={(id) => setOptions((o) => ({ ...o, audioOutputDeviceId: id }))}
            fallback={t('speaker')}
            icon={<Speaker className="size-4" aria-hidden />}
          />
          <DeviceMenu
            kind="videoinput"
            devices={cameras}
            chosenId={options.videoDeviceId}
            onChoose={(id) => setOptions((o) => ({ ...o, videoDeviceId: id }))}
            fallback={t('camera')}
            icon={<Video className="size-4" aria-hidden />}
          />
        </div>
      </div>
      <div className="flex w-full max-w-sm flex-col gap-4">
        <h1 className="text-2xl font-semibold">{props.heading}</h1>
        <div className="text-sm text-muted-foreground">{props.subtitle}</div>
        {props.extras}
        <Button
          size="lg"
          data-slot="call-join"
          disabled={props.isJoining || props.joinDisabled}
          onClick={() => props.onJoin(options)}
        >
          {props.isJoining ? t('joining') : props.joinLabel}
        </Button>
        {props.errorMessage && (
          <p role="alert" data-slot="call-error" className="text-sm text-destructive">
            {props.errorMessage}
          </p>
        )}
      </div>
    </div>
  );
}
