import { MicIcon, PauseIcon, PlayIcon, SquareIcon, Trash2Icon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { Input, Label, Switch } from '../../app/ui/inputs';
import { SettingsCard } from '../../app/ui/settings';
import { formatDuration, type MeetingLanguage } from './records';
import type { RecorderState } from './recorder-state';

export type LanguageChoice = 'auto' | MeetingLanguage;

export interface MeetingRecorderPanelProps {
  state: RecorderState;
  maxSeconds: number;
  hasProject: boolean;
  title: string;
  onTitleChange(title: string): void;
  language: LanguageChoice;
  onLanguageChange(language: LanguageChoice): void;
  withSystemAudio: boolean;
  onWithSystemAudioChange(value: boolean): void;
  onStart(): void;
  onStop(): void;
  onPause(): void;
  onResume(): void;
  onCancel(): void;
  onDismissError(): void;
  /** Offered in the error panel while the failed recording is kept on the device. */
  onRetryUpload?: () => void;
}

export function MeetingRecorderPanel(props: MeetingRecorderPanelProps) {
  const t = useTranslations('Meetings');
  const failureReason = (reason: string | null) =>
    reason === 'microphone_not_found' || reason === 'microphone_unavailable'
      ? t('noMicrophone')
      : reason === 'microphone_denied'
        ? t('microphoneDenied')
        : (reason ?? 'unknown_error');
  const { state } = props;

  if (state.phase === 'error') {
    return (
      <SettingsCard data-slot="meeting-recorder" data-phase="error" className="flex flex-wrap items-center gap-3 border-destructive/40 px-4 py-3">
        <p role="alert" className="min-w-0 flex-1 text-sm text-destructive">{t('recordingFailed', { reason: failureReason(state.errorMessage) })}</p>
        {props.onRetryUpload && <Button size="sm" onClick={props.onRetryUpload}>{t('retryUpload')}</Button>}
        <Button size="sm" variant="outline" onClick={props.onDismissError}>{t('dismiss')}</Button>
      </SettingsCard>
    );
  }

  if (state.phase === 'uploading') {
    return (
      <SettingsCard data-slot="meeting-recorder" data-phase="uploading" className="px-4 py-3 text-sm" role="status">
        {t('uploading')}
      </SettingsCard>
    );
  }

  if (state.phase === 'recording' || state.phase === 'paused') {
    const othersMissing = props.withSystemAudio && (!state.systemAudio || state.systemAudioSilent);
    return (
      <SettingsCard data-slot="meeting-recorder" data-phase={state.phase} className="flex flex-col gap-3 px-4 py-3">
        <div className="flex items-center gap-3">
          <span className={state.phase === 'recording' ? 'size-2.5 animate-pulse rounded-full bg-destructive' : 'size-2.5 rounded-full bg-muted-foreground'} />
          <span data-slot="elapsed" className="font-mono text-lg tabular-nums">{formatDuration(state.elapsedSec)}</span>
          <span role="status" className="text-sm font-medium">{state.phase === 'recording' ? t('statusRecording') : t('statusPaused')}</span>
          <span className="ml-auto text-xs text-muted-foreground">{t('upTo', { max: formatDuration(props.maxSeconds) })}</span>
        </div>
        {props.withSystemAudio && (
          <p className="text-xs text-muted-foreground">{othersMissing ? t('micOnly') : t('capturingOthers')}</p>
        )}
        <div className="flex flex-wrap gap-2">
          {state.phase === 'recording' ? (
            <Button size="sm" variant="outline" onClick={props.onPause}><PauseIcon />{t('pause')}</Button>
          ) : (
            <Button size="sm" variant="outline" onClick={props.onResume}><PlayIcon />{t('resume')}</Button>
          )}
          <Button size="sm" onClick={props.onStop}><SquareIcon />{t('stopAndWrite')}</Button>
          <Button size="sm" variant="ghost" onClick={props.onCancel}><Trash2Icon />{t('discard')}</Button>
        </div>
      </SettingsCard>
    );
  }

  const starting = state.phase === 'starting';
  const disabled = !props.hasProject || starting;
  return (
    <SettingsCard data-slot="meeting-recorder" data-phase={state.phase} className="flex flex-col gap-3 px-4 py-3">
      <Input
        aria-label={t('titleLabel')}
        placeholder={t('titlePlaceholder')}
        value={props.title}
        disabled={disabled}
        onChange={(event) => props.onTitleChange(event.target.value)}
      />
      <div className="flex flex-wrap items-center gap-4">
        <select
          aria-label={t('languageLabel')}
          className="h-9 rounded-md border border-input bg-transparent px-2 text-sm"
          value={props.language}
          disabled={disabled}
          onChange={(event) => props.onLanguageChange(event.target.value as LanguageChoice)}
        >
          <option value="auto">{t('languageAuto')}</option>
          <option value="ja">{t('languageJa')}</option>
          <option value="en">{t('languageEn')}</option>
        </select>
        <Label className="font-normal">
          <Switch checked={props.withSystemAudio} disabled={disabled} onCheckedChange={props.onWithSystemAudioChange} />
          {t('systemAudio')}
        </Label>
      </div>
      <div>
        <Button onClick={props.onStart} disabled={disabled}><MicIcon />{starting ? t('preparing') : t('startRecording')}</Button>
      </div>
    </SettingsCard>
  );
}
