import { Bot, Check, Clock, Monitor, Sparkles } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { DEFAULT_MANAGED_AGENT_MODEL, MANAGED_AGENT_MODELS } from '../../app/agents/managed-agent';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input } from '../../app/ui/inputs';
import { MarkdownTextarea } from '../../app/ui/markdown-textarea';
import { cronToSchedulePreset, nextCronRuns, runsAtMostHourly, schedulePresetToCron, type SchedulePreset, type SchedulePresetKind } from '../cron/cron';
import type { AgentSchedule, ScheduleExecutor, ScheduleInput } from '../schedules/records';
import { WEEKDAY_NAMES, clockText, deviceTimeZone, timeZoneChoices } from './presentation';

const DEFAULT_EXPRESSION = '0 9 * * 1-5';
const PRESETS: SchedulePresetKind[] = ['daily', 'weekdays', 'weekly', 'monthly', 'custom'];

export interface Recurrence {
  preset: SchedulePreset;
  timezone: string;
}

/** The editor's recurrence for an expression: weekdays default to Monday, the day to 1. */
export function recurrenceOf(expression: string, timezone: string): Recurrence {
  const preset = cronToSchedulePreset(expression);
  return { preset: { weekdays: [1], dayOfMonth: 1, ...preset, expression: preset.expression ?? expression }, timezone };
}

/** The expression of a recurrence, or null when it does not convert. */
export function recurrenceExpression(recurrence: Recurrence): string | null {
  try {
    return schedulePresetToCron(recurrence.preset);
  } catch {
    return null;
  }
}

function Segmented<T extends string>({ value, options, onChange, label }: { value: T; options: { value: T; label: string }[]; onChange(value: T): void; label?: string }) {
  return (
    <div role="group" aria-label={label} className="inline-flex rounded-md border border-border p-0.5">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          aria-pressed={option.value === value}
          className={`rounded px-2.5 py-1 text-xs ${option.value === value ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-muted'}`}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function RecurrenceEditor({ value, onChange }: { value: Recurrence; onChange(value: Recurrence): void }) {
  const t = useTranslations('AgentSchedule');
  const { preset, timezone } = value;
  const setPreset = (patch: Partial<SchedulePreset>) => onChange({ ...value, preset: { ...preset, ...patch } });
  const expression = recurrenceExpression(value);
  // The preview is searched from the moment the expression or the zone last changed.
  const upcoming = useMemo(() => (expression === null ? [] : nextCronRuns(expression, timezone, new Date(), 3)), [expression, timezone]);
  const customInvalid = preset.preset === 'custom' && !runsAtMostHourly(preset.expression ?? '');
  const formatRun = (at: Date) => {
    try {
      return at.toLocaleString(undefined, { month: 'numeric', day: 'numeric', weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: timezone });
    } catch {
      return at.toISOString();
    }
  };
  return (
    <div data-slot="recurrence-editor" className="space-y-3">
      <Segmented
        value={preset.preset}
        options={PRESETS.map((kind) => ({ value: kind, label: t(`preset${kind[0].toUpperCase()}${kind.slice(1)}`) }))}
        onChange={(kind) => setPreset({ preset: kind })}
      />
      {preset.preset === 'weekly' && (
        <div className="flex gap-1">
          {WEEKDAY_NAMES.map((name, day) => {
            const chosen = (preset.weekdays ?? []).includes(day);
            return (
              <button
                key={name}
                type="button"
                aria-pressed={chosen}
                className={`rounded border px-2 py-1 text-xs ${chosen ? 'border-primary bg-primary/10' : 'border-border'}`}
                onClick={() => setPreset({ weekdays: chosen ? (preset.weekdays ?? []).filter((d) => d !== day) : [...(preset.weekdays ?? []), day] })}
              >
                {t(`day${name}`)}
              </button>
            );
          })}
        </div>
      )}
      {preset.preset === 'monthly' && (
        <label className="flex items-center gap-2 text-sm">
          {t('dayOfMonth')}
          <Input
            type="number"
            min={1}
            max={31}
            className="h-8 w-20"
            value={String(preset.dayOfMonth ?? 1)}
            onChange={(event) => {
              const day = Number.parseInt(event.target.value, 10);
              setPreset({ dayOfMonth: Number.isInteger(day) && day >= 1 && day <= 31 ? day : 1 });
            }}
          />
        </label>
      )}
      {preset.preset === 'custom' ? (
        <div>
          <Input
            aria-label={t('cronExpression')}
            placeholder="0 9 * * 1-5"
            className="font-mono"
            aria-invalid={customInvalid}
            value={preset.expression ?? ''}
            onChange={(event) => setPreset({ expression: event.target.value })}
          />
          <p className={`mt-1 text-xs ${customInvalid ? 'text-destructive' : 'text-muted-foreground'}`}>{customInvalid ? t('cronInvalid') : t('cronHint')}</p>
        </div>
      ) : (
        <div className="flex flex-wrap gap-3">
          <label className="text-xs">
            <span className="mb-1 block text-muted-foreground">{t('time')}</span>
            <Input
              type="time"
              step={900}
              aria-label={t('time')}
              className="h-8 w-28"
              value={clockText(preset.hour, preset.minute)}
              onChange={(event) => {
                const [hour, minute] = event.target.value.split(':').map((part) => Number.parseInt(part, 10));
                setPreset({ hour: Number.isInteger(hour) ? hour : 0, minute: Number.isInteger(minute) ? minute : 0 });
              }}
            />
          </label>
          <label className="text-xs">
            <span className="mb-1 block text-muted-foreground">{t('timeZone')}</span>
            <select aria-label={t('timeZone')} className="h-8 rounded border border-border bg-background px-2 text-sm" value={timezone} onChange={(event) => onChange({ ...value, timezone: event.target.value })}>
              {timeZoneChoices(timezone).map((zone) => (
                <option key={zone} value={zone}>
                  {zone}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <div data-slot="recurrence-preview" aria-live="polite" className="flex items-start gap-2 rounded-md bg-muted/50 px-3 py-2 text-xs">
        <Clock className="mt-0.5 size-3.5 shrink-0" aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="font-medium">{t('upcoming')}</div>
          {upcoming.length === 0 ? (
            <div>{t('neverRuns')}</div>
          ) : (
            upcoming.map((at) => <div key={at.toISOString()}>{formatRun(at)}</div>)
          )}
        </div>
        {expression !== null && <code className="font-mono">{expression}</code>}
      </div>
      <p className="text-xs text-muted-foreground">{t('dstNote')}</p>
    </div>
  );
}

function ExecutorOption({ chosen, icon, title, hint, onChoose, children }: { chosen: boolean; icon: ReactNode; title: string; hint: string; onChoose(): void; children?: ReactNode }) {
  return (
    <div data-slot="executor-option" className={`flex-1 rounded-md border p-3 ${chosen ? 'border-primary' : 'border-border'}`}>
      <button type="button" aria-pressed={chosen} className="flex w-full items-center gap-2 text-left text-sm font-medium" onClick={onChoose}>
        {icon}
        <span className="flex-1">{title}</span>
        {chosen && <Check className="size-4 text-primary" aria-hidden />}
      </button>
      <p className="mt-1 text-xs text-muted-foreground">{hint}</p>
      {chosen && children}
    </div>
  );
}

export interface EditorValues {
  name: string;
  instruction: string;
  executor: ScheduleExecutor;
  model: string;
  localAgent: string;
  unattended: boolean;
  catchUp: boolean;
  recurrence: Recurrence;
}

export function editorValuesOf(schedule: AgentSchedule | null): EditorValues {
  if (!schedule) {
    return {
      name: '',
      instruction: '',
      executor: 'managed',
      model: DEFAULT_MANAGED_AGENT_MODEL,
      localAgent: 'claude',
      unattended: true,
      catchUp: false,
      recurrence: recurrenceOf(DEFAULT_EXPRESSION, deviceTimeZone()),
    };
  }
  return {
    name: schedule.name,
    instruction: schedule.instruction,
    executor: schedule.executor === 'local' ? 'local' : 'managed',
    model: schedule.model || DEFAULT_MANAGED_AGENT_MODEL,
    localAgent: schedule.localAgent || 'claude',
    unattended: schedule.unattended,
    catchUp: schedule.catchUp,
    recurrence: recurrenceOf(schedule.cronExpression, schedule.timezone),
  };
}

/** The values sent, or null while "Save" stays disabled. */
export function scheduleInputOf(values: EditorValues): ScheduleInput | null {
  const name = values.name.trim();
  const instruction = values.instruction.trim();
  const cronExpression = recurrenceExpression(values.recurrence);
  if (!name || !instruction || cronExpression === null) return null;
  return {
    name,
    instruction,
    executor: values.executor,
    model: values.executor === 'managed' ? values.model : '',
    localAgent: values.executor === 'local' ? values.localAgent : '',
    unattended: values.unattended,
    catchUp: values.catchUp,
    cronExpression,
    timezone: values.recurrence.timezone,
  };
}

export interface ScheduleEditorDialogProps {
  open: boolean;
  schedule: AgentSchedule | null;
  creditEstimate: number | null;
  busy: boolean;
  onOpenChange(open: boolean): void;
  onSave(input: ScheduleInput): void;
}

export function ScheduleEditorDialog({ open, schedule, creditEstimate, busy, onOpenChange, onSave }: ScheduleEditorDialogProps) {
  const t = useTranslations('AgentSchedule');
  const [values, setValues] = useState<EditorValues>(() => editorValuesOf(schedule));
  useEffect(() => {
    if (open) setValues(editorValuesOf(schedule));
  }, [open, schedule]);
  const set = (patch: Partial<EditorValues>) => setValues((previous) => ({ ...previous, ...patch }));
  const input = scheduleInputOf(values);
  const local = values.executor === 'local';
  const footer = local ? t('noCredits') : creditEstimate !== null ? t('aboutCredits', { credits: creditEstimate }) : t('creditsAfterFirstRun');
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={schedule ? t('editTitle') : t('newTitle')}
      subtitle={schedule ? t('editSubtitle') : t('newSubtitle')}
      width={600}
      submitLabel={t('save')}
      submitDisabled={input === null || busy}
      busy={busy}
      onSubmit={() => input && onSave(input)}
      footerLeft={<span className="text-xs text-muted-foreground">{footer}</span>}
    >
      <div className="space-y-5">
        <section className="space-y-2">
          <h3 className="text-sm font-semibold">{t('stepWhat')}</h3>
          <label className="block text-xs">
            <span className="mb-1 block text-muted-foreground">{t('name')}</span>
            <Input aria-label={t('name')} placeholder={t('namePlaceholder')} value={values.name} onChange={(event) => set({ name: event.target.value })} />
          </label>
          {/* Not a label around it: a label names only its first control, here the editor's Write button. */}
          <div className="block text-xs">
            <span className="mb-1 block text-muted-foreground">{t('instruction')}</span>
            <MarkdownTextarea aria-label={t('instruction')} rows={4} placeholder={t('instructionPlaceholder')} value={values.instruction} onChange={(event) => set({ instruction: event.target.value })} />
          </div>
        </section>
        <section className="space-y-2">
          <h3 className="text-sm font-semibold">{t('stepWho')}</h3>
          <div className="flex flex-col gap-2 sm:flex-row">
            <ExecutorOption chosen={!local} icon={<Sparkles className="size-4" aria-hidden />} title={t('managedTitle')} hint={t('managedHint')} onChoose={() => set({ executor: 'managed' })}>
              <label className="mt-2 block text-xs">
                <span className="mb-1 block text-muted-foreground">{t('model')}</span>
                <select aria-label={t('model')} className="h-8 w-full rounded border border-border bg-background px-2 text-sm" value={values.model} onChange={(event) => set({ model: event.target.value })}>
                  {MANAGED_AGENT_MODELS.map((model) => (
                    <option key={model.key} value={model.key}>
                      {model.label} ×{model.creditWeight}
                    </option>
                  ))}
                </select>
              </label>
            </ExecutorOption>
            <ExecutorOption chosen={local} icon={<Monitor className="size-4" aria-hidden />} title={t('localTitle')} hint={t('localHint')} onChoose={() => set({ executor: 'local' })}>
              <p className="mt-2 text-xs text-muted-foreground">{t('localNote')}</p>
              <label className="mt-2 block text-xs">
                <span className="mb-1 block text-muted-foreground">{t('agent')}</span>
                <select aria-label={t('agent')} className="h-8 w-full rounded border border-border bg-background px-2 text-sm" value={values.localAgent} onChange={(event) => set({ localAgent: event.target.value })}>
                  <option value="claude">Claude Code</option>
                  <option value="codex">Codex</option>
                </select>
              </label>
            </ExecutorOption>
          </div>
          {local && (
            <div className="space-y-1 text-xs">
              <label className="flex items-center gap-2">
                <input type="checkbox" checked={values.unattended} onChange={(event) => set({ unattended: event.target.checked })} />
                {t('unattended')}
              </label>
              <label className="flex items-center gap-2">
                <input type="checkbox" checked={values.catchUp} onChange={(event) => set({ catchUp: event.target.checked })} />
                {t('catchUp')}
              </label>
            </div>
          )}
        </section>
        <section className="space-y-2">
          <h3 className="text-sm font-semibold">{t('stepWhen')}</h3>
          <RecurrenceEditor value={values.recurrence} onChange={(recurrence) => set({ recurrence })} />
        </section>
        <section className="space-y-1">
          <h3 className="text-sm font-semibold">{t('stepWhere')}</h3>
          <div className="flex items-start gap-2 text-xs">
            <Bot className="mt-0.5 size-3.5" aria-hidden />
            <div>
              <div className="font-medium">{t('notifications')}</div>
              <div className="text-muted-foreground">{t('notificationsHint')}</div>
            </div>
          </div>
          <p className="text-xs text-muted-foreground">{t('startNote')}</p>
        </section>
      </div>
    </FormDialog>
  );
}
