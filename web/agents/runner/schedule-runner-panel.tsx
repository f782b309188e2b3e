import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, Monitor } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../../app/desktop/bridge';
import { requireNativeBridge } from '../../app/desktop/native';
import { Switch } from '../../app/ui/inputs';
import { SettingsCard, SettingsSectionHeader } from '../../app/ui/settings';
import { useProjectsQuery, useWorkspacesQuery } from '../../app/work/hooks';
import { agentScheduleKeys } from '../schedules/records';
import { scheduleRunKeys, useCatchUpRun, useQueuedLocalRuns, useScheduleRunFeed, type LocalScheduleRun } from './local-runs';
import { runLocalSchedule } from './run-local-schedule';
import { scheduleRunnerStore, scheduleRunningStore, type ScheduleRunnerField, type ScheduleRunningState } from './runner-store';

/** Turns start at login on or off through the shell's own facility. */
export async function applyLaunchAtLogin(enabled: boolean): Promise<void> {
  try {
    await requireNativeBridge().invoke(enabled ? 'plugin:autostart|enable' : 'plugin:autostart|disable', {});
  } catch (failure) {
    console.error('Failed to update the launch-at-login setting:', failure);
  }
}

/**
 * Picks up this user's waiting local runs one at a time, then the catch-up run once. The run in
 * progress is kept outside the panel, so a panel shown again while it runs starts nothing beside it.
 */
export function useScheduleRunner(): ScheduleRunningState {
  const queued = useQueuedLocalRuns();
  const catchUp = useCatchUpRun();
  const autoRun = scheduleRunnerStore((state) => state.autoRun);
  const catchUpOn = scheduleRunnerStore((state) => state.catchUp);
  const running = scheduleRunningStore();
  const { projects, loaded: projectsLoaded } = useProjectsQuery();
  const { workspaces, loaded: workspacesLoaded } = useWorkspacesQuery();
  const client = useQueryClient();
  const tried = useRef(new Set<string>());
  const catchUpDone = useRef(false);

  useEffect(() => {
    if (!isDesktop() || !autoRun || !projectsLoaded || !workspacesLoaded) return;
    if (scheduleRunningStore.getState().runningId !== null) return;
    const start = (run: LocalScheduleRun) => {
      tried.current.add(run.runId);
      const project = projects.find((candidate) => candidate.id === run.projectId);
      const workspace = workspaces.find((candidate) => candidate.id === project?.workspaceId);
      // Once the run has left this device, the runner's list and the Agents page's runs show its end.
      void runLocalSchedule(run, { project, workspace }, () => {
        void client.invalidateQueries({ queryKey: scheduleRunKeys.local });
        void client.invalidateQueries({ queryKey: agentScheduleKeys.runsAll });
      });
    };
    const next = queued.find((run) => !tried.current.has(run.runId));
    if (next) {
      start(next);
      return;
    }
    if (catchUpOn && !catchUpDone.current && catchUp && !tried.current.has(catchUp.runId)) {
      catchUpDone.current = true;
      start(catchUp);
    }
  }, [queued, catchUp, autoRun, catchUpOn, running.runningId, projects, workspaces, projectsLoaded, workspacesLoaded, client]);

  return running;
}

const ROWS: { field: ScheduleRunnerField; label: string; hint: string }[] = [
  { field: 'autoRun', label: 'autoRun', hint: 'autoRunHint' },
  { field: 'catchUp', label: 'catchUp', hint: 'catchUpHint' },
  { field: 'launchAtLogin', label: 'launchAtLogin', hint: 'launchAtLoginHint' },
];

/** "This device": the local schedule runner and its three settings. */
export function ScheduleRunnerPanel() {
  const t = useTranslations('ScheduleRunner');
  useScheduleRunFeed();
  const { runningName, runningId, error } = useScheduleRunner();
  const waiting = useQueuedLocalRuns().length;
  const settings = scheduleRunnerStore();
  if (!isDesktop()) return null;

  const toggle = (field: ScheduleRunnerField, value: boolean) => {
    settings.set(field, value);
    if (field === 'launchAtLogin') void applyLaunchAtLogin(value);
  };

  return (
    <section data-slot="schedule-runner-panel" className="mb-6">
      <SettingsSectionHeader>{t('title')}</SettingsSectionHeader>
      <SettingsCard>
        <div className="flex items-start gap-3 p-4">
          <Monitor className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
          <div className="min-w-0">
            <div className="text-sm font-medium">{t('cardTitle')}</div>
            <div data-slot="schedule-runner-status" className="text-xs text-muted-foreground">
              {runningId !== null && runningName !== null ? t('running', { name: runningName }) : t('waiting', { count: waiting })}
            </div>
          </div>
        </div>
        {ROWS.map(({ field, label, hint }) => (
          <div key={field} className="flex items-center justify-between gap-4 border-t border-border px-4 py-3">
            <label htmlFor={`schedule-runner-${field}`} className="min-w-0 cursor-pointer">
              <div className="text-sm">{t(label)}</div>
              <div className="text-xs text-muted-foreground">{t(hint)}</div>
            </label>
            <Switch id={`schedule-runner-${field}`} checked={settings[field]} onCheckedChange={(value) => toggle(field, value)} />
          </div>
        ))}
        <div className="flex items-center gap-2 border-t border-border bg-amber-500/10 px-4 py-2 text-xs text-amber-700 dark:text-amber-400">
          <AlertTriangle className="size-3.5 shrink-0" aria-hidden />
          {t('asleepWarning')}
        </div>
        {error !== null && (
          <div data-slot="schedule-runner-error" role="alert" className="border-t border-border px-4 py-2 text-xs text-destructive">
            {error}
          </div>
        )}
      </SettingsCard>
    </section>
  );
}
