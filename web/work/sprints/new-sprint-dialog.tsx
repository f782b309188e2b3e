import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { errorMessage } from '../../app/desktop/bridge';
import { readProjectSettings } from '../../app/projects/rules';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label } from '../../app/ui/inputs';
import { useToast } from '../../app/ui/toast';
import { useProjectSettingsRaw } from '../../app/work/hooks';
import { useSprints } from '../../app/work/issue-hooks';
import { useCreateSprint } from '../../app/work/sprint-hooks';
import { defaultSprintStart, optimisticSprint, sprintEndDate } from '../../app/work/sprints';
import { cn } from '../../app/ui/cn';
import { midnightUtc } from '../dates';

type Length = 1 | 2 | 3 | 4 | 'custom';
const LENGTHS: readonly Length[] = [1, 2, 3, 4, 'custom'];

interface Fields {
  name: string;
  length: Length;
  start: string;
  customEnd: string;
  goal: string;
}

function initialFields(weeks: 1 | 2 | 3 | 4, startDay: 'monday' | 'tuesday' | 'wednesday'): Fields {
  const start = defaultSprintStart(Date.now(), startDay);
  return { name: '', length: weeks, start, customEnd: sprintEndDate(start, weeks), goal: '' };
}

/** "New sprint": name (blank takes the numbered placeholder), length or custom end, start and goal. */
export function NewSprintDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('Sprints');
  const common = useTranslations('common');
  const toast = useToast();
  const projectId = useCurrentProjectId();
  const settings = readProjectSettings(useProjectSettingsRaw(projectId ?? undefined).data);
  const openSprints = useSprints().filter((sprint) => sprint.projectId === projectId);
  const create = useCreateSprint();
  const [fields, setFields] = useState<Fields>(() => initialFields(settings.sprintWeeks, settings.startDay));
  const [touched, setTouched] = useState(false);
  const set = (patch: Partial<Fields>) => {
    setTouched(true);
    setFields((current) => ({ ...current, ...patch }));
  };
  // The defaults are those of today and of the project's settings as they are when the dialog opens
  // (and as they load while it is open, until the user changes a field).
  useEffect(() => {
    if (open && !touched) setFields(initialFields(settings.sprintWeeks, settings.startDay));
  }, [open, touched, projectId, settings.sprintWeeks, settings.startDay]);

  const placeholder = t('namePlaceholder', { n: openSprints.length + 1 });
  const end = fields.length === 'custom' ? fields.customEnd : fields.start ? sprintEndDate(fields.start, fields.length) : '';
  const endBeforeStart = fields.length === 'custom' && !!end && !!fields.start && end < fields.start;
  const startIso = midnightUtc(fields.start);
  const endIso = midnightUtc(end);

  const close = (next: boolean) => {
    if (!next) setTouched(false);
    onOpenChange(next);
  };

  const submit = () => {
    if (!projectId || !startIso || !endIso) return;
    const name = fields.name.trim() || placeholder;
    const input = { projectId, name, goal: fields.goal.trim(), startDate: startIso, endDate: endIso };
    create.mutate(
      { ...input, optimistic: optimisticSprint(input) },
      {
        onSuccess: () => {
          toast(t('created', { name }));
          close(false);
        },
        onError: (error) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'),
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={close}
      title={t('newSprintTitle')}
      subtitle={t('newSprintSubtitle')}
      width={500}
      submitLabel={t('createSprint')}
      submitDisabled={!projectId || !startIso || !endIso || endBeforeStart}
      busy={create.isPending}
      onSubmit={submit}
    >
      <div className="flex flex-col gap-3">
        <Label className="flex-col items-stretch gap-1.5">
          {t('name')}
          <Input value={fields.name} placeholder={placeholder} onChange={(event) => set({ name: event.target.value })} />
        </Label>
        <div className="flex flex-col gap-1.5 text-sm font-medium">
          {t('length')}
          <div role="radiogroup" aria-label={t('length')} className="flex gap-1">
            {LENGTHS.map((length) => (
              <button
                key={length}
                type="button"
                role="radio"
                aria-checked={fields.length === length}
                onClick={() => set(length === 'custom' ? { length, customEnd: sprintEndDate(fields.start, settings.sprintWeeks) } : { length })}
                className={cn('rounded-md border border-border px-2.5 py-1 text-xs', fields.length === length && 'border-primary bg-primary/10 text-foreground')}
              >
                {length === 'custom' ? t('custom') : t('weeks', { weeks: length })}
              </button>
            ))}
          </div>
        </div>
        <div className="flex gap-3">
          <Label className="flex-1 flex-col items-stretch gap-1.5">
            {t('start')}
            <Input type="date" value={fields.start} onChange={(event) => set({ start: event.target.value })} />
          </Label>
          <Label className="flex-1 flex-col items-stretch gap-1.5">
            {t('end')}
            <Input
              type="date"
              value={end}
              min={fields.start}
              disabled={fields.length !== 'custom'}
              onChange={(event) => set({ customEnd: event.target.value })}
            />
          </Label>
        </div>
        {fields.length === 'custom' && (
          <p data-slot="end-hint" className={cn('text-xs', endBeforeStart ? 'text-destructive' : 'text-muted-foreground')}>
            {endBeforeStart ? t('endBeforeStart') : t('endHint')}
          </p>
        )}
        <Label className="flex-col items-stretch gap-1.5">
          {t('goal')}
          <Input value={fields.goal} placeholder={t('goalPlaceholder')} onChange={(event) => set({ goal: event.target.value })} />
        </Label>
      </div>
    </FormDialog>
  );
}
