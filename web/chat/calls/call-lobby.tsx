// The lobby of a call: the pre-join screen with the call's options for a new call, and the way to
// the system browser where this web view cannot run calls.
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import type { BackgroundEffect, CallStartSettings, Participant } from '../../app/calls/records';
import { OPEN_URL_COMMAND } from '../../app/auth/oauth';
import { invokeCommand, isDesktop } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { Switch } from '../../app/ui/inputs';
import type { ConnectOptions } from './connect-options';
import { LazyCallPrejoin as CallPrejoin } from './lazy-parts';
import { BackgroundEffectPicker } from './background-picker';

/** Whether this page can hold a call at all (Debian's web view has no peer connections). */
export function hasWebRtc(scope: { RTCPeerConnection?: unknown } = globalThis as { RTCPeerConnection?: unknown }): boolean {
  return typeof scope.RTCPeerConnection === 'function';
}

/** Hands an address to the system browser (inside the desktop shell), else opens it in a new tab; fails when the system's opener does. */
export async function openInSystemBrowser(url: string): Promise<void> {
  if (isDesktop()) await invokeCommand(OPEN_URL_COMMAND, { url });
  else window.open(url, '_blank', 'noopener,noreferrer');
}

export interface CallLobbyProps {
  channelName: string;
  myName: string;
  mode: 'start' | 'join';
  participants: readonly Participant[];
  sttBlocked: boolean;
  recordingBlocked: boolean;
  isJoining: boolean;
  errorMessage: string | null;
  onJoin(settings: CallStartSettings, options: ConnectOptions): void;
  backgroundEffect: BackgroundEffect;
  onChangeBackgroundEffect(effect: BackgroundEffect): void;
  /** The call page's address on the product's web origin; null when this build has none. */
  browserAddress: string | null;
  webRtc?: boolean;
}

function OptionSwitch({ id, label, hint, checked, disabled, onChange }: { id: string; label: string; hint: string; checked: boolean; disabled: boolean; onChange(value: boolean): void }) {
  return (
    <div className="flex items-start justify-between gap-3" data-slot="call-option" data-option={id}>
      <label htmlFor={`call-option-${id}`} className="flex flex-col gap-0.5">
        <span className="text-sm font-medium">{label}</span>
        <span className="text-xs text-muted-foreground" data-slot="call-option-hint">
          {hint}
        </span>
      </label>
      <Switch id={`call-option-${id}`} aria-label={label} checked={checked} disabled={disabled} onCheckedChange={onChange} />
    </div>
  );
}

export function CallLobby(props: CallLobbyProps) {
  const t = useTranslations('Call');
  const [settings, setSettings] = useState<CallStartSettings>({ sttEnabled: false, recordVideo: false, guestAccess: false });
  const webRtc = props.webRtc ?? hasWebRtc();
  const { sttBlocked, recordingBlocked } = props;
  const [openFailure, setOpenFailure] = useState<string | null>(null);
  const openBrowser = () => {
    setOpenFailure(null);
    openInSystemBrowser(props.browserAddress ?? '').catch((error: unknown) => {
      console.error('[call-lobby] failed to open the system browser:', error);
      setOpenFailure(error instanceof Error ? error.message : String(error));
    });
  };

  const extras = (
    <>
      {props.mode === 'start' && (
        <div className="flex flex-col gap-3 rounded-lg border border-border p-3">
          <OptionSwitch
            id="stt"
            label={t('aiMeetingMinutes')}
            hint={sttBlocked ? t('outOfCredits') : t('aiMeetingMinutesHint')}
            checked={settings.sttEnabled && !sttBlocked}
            disabled={sttBlocked}
            onChange={(value) => setSettings((s) => ({ ...s, sttEnabled: value }))}
          />
          <OptionSwitch
            id="record"
            label={t('recordVideo')}
            hint={recordingBlocked ? t('recordingNotAvailable') : t('recordVideoHint')}
            checked={settings.recordVideo && !recordingBlocked}
            disabled={recordingBlocked}
            onChange={(value) => setSettings((s) => ({ ...s, recordVideo: value }))}
          />
          <OptionSwitch
            id="guest"
            label={t('allowGuestLink')}
            hint={t('allowGuestLinkHint')}
            checked={settings.guestAccess}
            disabled={false}
            onChange={(value) => setSettings((s) => ({ ...s, guestAccess: value }))}
          />
        </div>
      )}
      {!webRtc && (
        <div className="flex flex-col gap-2 rounded-lg border border-border p-3" data-slot="no-webrtc">
          <p className="text-sm">{t('noWebRtc')}</p>
          {props.browserAddress && (
            <Button variant="outline" onClick={openBrowser}>
              {t('openInBrowser')}
            </Button>
          )}
          {openFailure !== null && (
            <p role="alert" data-slot="open-browser-failed" className="text-sm text-destructive">
              {t('openInBrowserFailed', { reason: openFailure })}
            </p>
          )}
        </div>
      )}
    </>
  );

  return (
    <CallPrejoin
      displayName={props.myName}
      heading={t('readyToJoin')}
      subtitle={
        <>
          <p>{t('readyToJoinChannel', { channel: props.channelName })}</p>
          <p data-slot="call-participants-line">
            {props.participants.length > 0 ? t('meetingInProgressCount', { count: props.participants.length }) : t('nobodyHere')}
          </p>
        </>
      }
      extras={extras}
      joinLabel={t('join')}
      joinDisabled={!webRtc}
      isJoining={props.isJoining}
      errorMessage={props.errorMessage}
      onJoin={(options) => {
        if (!webRtc) return;
        const chosen = props.mode === 'start' ? { ...settings, sttEnabled: settings.sttEnabled && !sttBlocked, recordVideo: settings.recordVideo && !recordingBlocked } : { sttEnabled: false, recordVideo: false, guestAccess: false };
        props.onJoin(chosen, options);
      }}
      backgroundEffect={props.backgroundEffect}
      effectsMenu={<BackgroundEffectPicker effect={props.backgroundEffect} onChange={props.onChangeBackgroundEffect} variant="overlay" />}
    />
  );
}
