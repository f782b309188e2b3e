import { MoreHorizontalIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label, Textarea } from '../../app/ui/inputs';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { useToast } from '../../app/ui/toast';
import { EPIC_COLORS, useCreateEpic, useEpics, useUpdateEpic, type Epic } from '../../app/work/planning';
import { ColorChooser } from '../labels/color-chooser';
import { dayOf, midnightUtc } from '../dates';

function useFailureToast() {
  const toast = useToast();
  const common = useTranslations('common');
  return (error: unknown) => toast(common('actionFailed', { message: errorMessage(error) }), 'error');
}

interface EpicFields {
  name: string;
  color: string;
  start: string;
  target: string;
  description: string;
}

function EpicForm({ fields, onChange, namespace }: { fields: EpicFields; onChange(fields: EpicFields): void; namespace: 'NewEpic' | 'EpicManage' }) {
  const t = useTranslations(namespace);
  const set = (patch: Partial<EpicFields>) => onChange({ ...fields, ...patch });
  return (
    <div className="flex flex-col gap-3">
      <Label className="flex-col items-stretch gap-1.5">
        {t('name')}
        <Input value={fields.name} onChange={(event) => set({ name: event.target.value })} placeholder={namespace === 'NewEpic' ? t('namePlaceholder') : undefined} />
      </Label>
      <div className="flex flex-col gap-1.5 text-sm font-medium">
        {t('color')}
        <ColorChooser swatches={EPIC_COLORS} value={fields.color} onChange={(color) => set({ color })} namespace="NewEpic" />
      </div>
      <div className="flex gap-3">
        <Label className="flex-1 flex-col items-stretch gap-1.5">
          {t('start')}
          <Input type="date" value={fields.start} onChange={(event) => set({ start: event.target.value })} />
        </Label>
        <Label className="flex-1 flex-col items-stretch gap-1.5">
          {t('target')}
          <Input type="date" value={fields.target} onChange={(event) => set({ target: event.target.value })} />
        </Label>
      </div>
      <Label className="flex-col items-stretch gap-1.5">
        {t('description')}
        <Textarea value={fields.description} onChange={(event) => set({ description: event.target.value })} />
      </Label>
    </div>
  );
}

const EMPTY_FIELDS: EpicFields = { name: '', color: EPIC_COLORS[0], start: '', target: '', description: '' };

export function NewEpicDialog({ projectId, open, onOpenChange }: { projectId: string; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('NewEpic');
  const toast = useToast();
  const failed = useFailureToast();
  const epics = useEpics();
  const create = useCreateEpic();
  const [fields, setFields] = useState<EpicFields>(EMPTY_FIELDS);
  const close = (next: boolean) => {
    if (!next) setFields(EMPTY_FIELDS);
    onOpenChange(next);
  };
  const submit = () => {
    const name = fields.name.trim();
    const order = epics.filter((epic) => epic.projectId === projectId).length;
    const startDate = midnightUtc(fields.start);
    const targetDate = midnightUtc(fields.target);
    create.mutate(
      {
        projectId,
        name,
        description: fields.description,
        color: fields.color,
        startDate,
        targetDate,
        order,
        optimistic: {
          id: `epic-optimistic-${name.toLowerCase().replace(/\s+/g, '-')}`,
          projectId,
          name,
          description: fields.description,
          color: fields.color,
          startIso: startDate,
          targetIso: targetDate,
          order,
          archived: false,
          issueIds: [],
          issueCount: 0,
          doneCount: 0,
        },
      },
      {
        onSuccess: () => {
          toast(t('created', { name }));
          close(false);
        },
        onError: failed,
      },
    );
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={close}
      title={t('title')}
      subtitle={t('subtitle')}
      width={500}
      submitLabel={t('submit')}
      submitDisabled={!fields.name.trim()}
      busy={create.isPending}
      onSubmit={submit}
    >
      <EpicForm fields={fields} onChange={setFields} namespace="NewEpic" />
    </FormDialog>
  );
}

export function EditEpicDialog({ epic, open, onOpenChange }: { epic: Epic; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('EpicManage');
  const toast = useToast();
  const failed = useFailureToast();
  const update = useUpdateEpic();
  const initial = (): EpicFields => ({ name: epic.name, color: epic.color, start: dayOf(epic.startIso), target: dayOf(epic.targetIso), description: epic.description });
  const [fields, setFields] = useState<EpicFields>(initial);
  const submit = () => {
    const name = fields.name.trim();
    update.mutate(
      {
        epicId: epic.id,
        name,
        description: fields.description,
        color: fields.color,
        startDate: midnightUtc(fields.start),
        targetDate: midnightUtc(fields.target),
      },
      {
        onSuccess: () => {
          toast(t('updated', { name }));
          onOpenChange(false);
        },
        onError: failed,
      },
    );
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={(next) => {
        if (next) setFields(initial());
        onOpenChange(next);
      }}
      title={t('editTitle')}
      subtitle={t('editSubtitle')}
      width={500}
      submitLabel={t('save')}
      submitDisabled={!fields.name.trim()}
      busy={update.isPending}
      onSubmit={submit}
    >
      <EpicForm fields={fields} onChange={setFields} namespace="EpicManage" />
    </FormDialog>
  );
}

export function ArchiveEpicDialog({ epic, open, onOpenChange }: { epic: Epic; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('EpicManage');
  const toast = useToast();
  const failed = useFailureToast();
  const update = useUpdateEpic();
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('archiveTitle')}
      subtitle={epic.name}
      width={440}
      submitLabel={t('archive')}
      submitVariant="destructive"
      busy={update.isPending}
      onSubmit={() =>
        update.mutate(
          { epicId: epic.id, archived: true },
          {
            onSuccess: () => {
              toast(t('archived', { name: epic.name }));
              onOpenChange(false);
            },
            onError: failed,
          },
        )
      }
    >
      <p className="text-sm">{t('archiveBody')}</p>
    </FormDialog>
  );
}

/** The epic's menu: edit or archive it. */
export function EpicMenu({ epic }: { epic: Epic }) {
  const t = useTranslations('EpicManage');
  const [dialog, setDialog] = useState<'edit' | 'archive' | null>(null);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button type="button" size="icon" variant="ghost" aria-label={t('menu', { name: epic.name })}>
            <MoreHorizontalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={() => setDialog('edit')}>{t('edit')}</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => setDialog('archive')}>{t('archive')}</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {dialog === 'edit' && <EditEpicDialog epic={epic} open onOpenChange={(open) => !open && setDialog(null)} />}
      {dialog === 'archive' && <ArchiveEpicDialog epic={epic} open onOpenChange={(open) => !open && setDialog(null)} />}
    </>
  );
}
