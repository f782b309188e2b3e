import { XIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { invokeCommand, isDesktop, listenEvent } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { promptChoices, readMeetingTarget, writeMeetingTarget } from './detect-store';

/** A meeting the native half noticed; the native half numbers its detections. */
export interface DetectedMeeting {
  sessionId: number | string;
  appName: string;
  bundleId?: string;
  kind?: 'app' | 'browser';
}

interface Option {
  id: string;
  name: string;
}

export interface MeetingPromptCardProps {
  appName: string;
  workspaces: readonly Option[];
  projects: readonly Option[];
  workspaceId: string | null;
  projectId: string | null;
  onWorkspaceChange(workspaceId: string): void;
  onProjectChange(projectId: string): void;
  onOpenRecorder(): void;
  onDismiss(): void;
  /** Inside the prompt window the card fills it, without border or shadow. */
  fill?: boolean;
}

export function MeetingPromptCard(props: MeetingPromptCardProps) {
  const t = useTranslations('Meetings');
  return (
    <section
      role="region"
      aria-label={t('promptHeading')}
      data-slot="meeting-prompt-card"
      className={cn('relative flex flex-col gap-3 bg-card p-4 text-sm', props.fill ? 'h-full w-full' : 'w-[340px] rounded-lg border border-border shadow-lg')}
    >
      <button type="button" aria-label={t('promptClose')} className="absolute right-2 top-2 rounded p-1 text-muted-foreground hover:text-foreground" onClick={props.onDismiss}>
        <XIcon className="size-4" />
      </button>
      <h2 className="pr-6 text-base font-semibold">{t('promptHeading')}</h2>
      <p className="text-muted-foreground">{t('promptBody', { app: props.appName })}</p>
      <label className="flex flex-col gap-1">
        <span className="text-xs font-medium">{t('promptWorkspace')}</span>
        <select className="h-8 rounded-md border border-input bg-transparent px-2" value={props.workspaceId ?? ''}
          onChange={(event) => props.onWorkspaceChange(event.target.value)}>
          {props.workspaces.map((w) => <option key={w.id} value={w.id}>{w.name}</option>)}
        </select>
      </label>
      {props.projects.length ? (
        <label className="flex flex-col gap-1">
          <span className="text-xs font-medium">{t('promptProject')}</span>
          <select className="h-8 rounded-md border border-input bg-transparent px-2" value={props.projectId ?? ''}
            onChange={(event) => props.onProjectChange(event.target.value)}>
            {props.projects.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
          </select>
        </label>
      ) : (
        <p className="text-xs text-muted-foreground">{t('promptNoProjects')}</p>
      )}
      <p className="text-xs text-muted-foreground">{t('promptHint')}</p>
      <div className="mt-auto flex justify-end gap-2">
        <Button size="sm" variant="ghost" onClick={props.onDismiss}>{t('promptDismiss')}</Button>
        <Button size="sm" disabled={!props.projectId} onClick={props.onOpenRecorder}>{t('promptSetUp')}</Button>
      </div>
    </section>
  );
}

function PromptChoices({ meeting }: { meeting: DetectedMeeting }) {
  const workspaces = useWorkspaces();
  const projects = useProjects();
  const [picked, setPicked] = useState<{ workspaceId: string | null; projectId: string | null }>({ workspaceId: null, projectId: null });
  const [last] = useState(() => readMeetingTarget());
  const choice = promptChoices(workspaces, projects, picked, last);
  const accept = () => {
    if (!choice.workspaceId || !choice.projectId) return;
    const target = { workspaceId: choice.workspaceId, projectId: choice.projectId };
    writeMeetingTarget(target);
    invokeCommand('meeting_prompt_accept', target).catch((error) => console.error('[meeting-prompt] failed to open the recorder:', error));
  };
  const dismiss = () =>
    invokeCommand('meeting_prompt_dismiss').catch((error) => console.error('[meeting-prompt] failed to dismiss the prompt:', error));
  return (
    <MeetingPromptCard
      fill
      appName={meeting.appName}
      workspaces={workspaces}
      projects={choice.projects}
      workspaceId={choice.workspaceId}
      projectId={choice.projectId}
      onWorkspaceChange={(workspaceId) => setPicked({ workspaceId, projectId: null })}
      onProjectChange={(projectId) => setPicked((p) => ({ workspaceId: p.workspaceId ?? choice.workspaceId, projectId }))}
      onOpenRecorder={accept}
      onDismiss={dismiss}
    />
  );
}

const isSessionId = (value: unknown) => (typeof value === 'number' && Number.isFinite(value)) || typeof value === 'string';
const isMeeting = (value: unknown): value is DetectedMeeting =>
  typeof value === 'object' && value !== null && isSessionId((value as DetectedMeeting).sessionId) && typeof (value as DetectedMeeting).appName === 'string';

/** The meeting prompt window's content: the card for the meeting the native half reports. */
export function MeetingPromptView() {
  const [meeting, setMeeting] = useState<DetectedMeeting | null>(null);

  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    invokeCommand<unknown>('meeting_prompt_state').then(
      (value) => live && setMeeting(isMeeting(value) ? value : null),
      (error) => console.error('[meeting-prompt] failed to read the detected meeting:', error),
    );
    let unlisten: (() => void) | null = null;
    listenEvent<unknown>('meeting-prompt:changed', (value) => {
      if (live) setMeeting(isMeeting(value) ? value : null);
    }).then(
      (stop) => (live ? (unlisten = stop) : stop()),
      (error) => console.error('[meeting-prompt] failed to listen for meeting changes:', error),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!meeting) return;
    invokeCommand('meeting_prompt_ready').catch((error) => console.error('[meeting-prompt] failed to reveal the window:', error));
  }, [meeting]);

  if (!meeting) return null;
  return <PromptChoices key={String(meeting.sessionId)} meeting={meeting} />;
}
