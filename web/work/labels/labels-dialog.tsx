import { PencilIcon, Trash2Icon, XIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input } from '../../app/ui/inputs';
import { useToast } from '../../app/ui/toast';
import { LABEL_SWATCHES, useCreateLabel, useDeleteLabel, useRepoLabels, useUpdateLabel, type RepoLabel } from '../../app/work/labels';
import { LabelDot } from '../pickers/label-picker';
import { ColorChooser } from './color-chooser';

export interface LabelsDialogProps {
  repositoryId: string;
  open: boolean;
  onOpenChange(open: boolean): void;
}

function useFailureToast() {
  const toast = useToast();
  const common = useTranslations('common');
  return (error: unknown) => toast(common('actionFailed', { message: errorMessage(error) }), 'error');
}

function CreateBox({ repositoryId }: { repositoryId: string }) {
  const t = useTranslations('Labels');
  const toast = useToast();
  const failed = useFailureToast();
  const create = useCreateLabel();
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [color, setColor] = useState<string>(LABEL_SWATCHES[0]);
  const submit = () => {
    const trimmed = name.trim();
    create.mutate(
      { repositoryId, name: trimmed, color, description: description.trim() },
      {
        onSuccess: () => {
          toast(t('created', { name: trimmed }));
          setName('');
          setDescription('');
          setColor(LABEL_SWATCHES[0]);
        },
        onError: failed,
      },
    );
  };
  return (
    <div className="flex flex-col gap-2 rounded-md border border-border p-3">
      <div className="flex gap-2">
        <Input value={name} onChange={(event) => setName(event.target.value)} placeholder={t('namePlaceholder')} aria-label={t('namePlaceholder')} />
        <Button type="button" disabled={!name.trim() || create.isPending} onClick={submit}>
          {t('create')}
        </Button>
      </div>
      <Input
        value={description}
        onChange={(event) => setDescription(event.target.value)}
        placeholder={t('descriptionPlaceholder')}
        aria-label={t('descriptionPlaceholder')}
      />
      <ColorChooser swatches={LABEL_SWATCHES} value={color} onChange={setColor} namespace="Labels" />
    </div>
  );
}

function EditRow({ repositoryId, label, onDone }: { repositoryId: string; label: RepoLabel; onDone(): void }) {
  const t = useTranslations('Labels');
  const toast = useToast();
  const failed = useFailureToast();
  const update = useUpdateLabel();
  const [name, setName] = useState(label.name);
  const [color, setColor] = useState(label.color.startsWith('#') ? label.color : `#${label.color}`);
  const [description, setDescription] = useState(label.description);
  const save = () => {
    const newName = name.trim();
    update.mutate(
      {
        repositoryId,
        name: label.name,
        ...(newName !== label.name ? { newName } : {}),
        color,
        description: description.trim(),
      },
      {
        onSuccess: () => {
          toast(t('updated', { name: newName }));
          onDone();
        },
        onError: failed,
      },
    );
  };
  return (
    <li className="flex flex-col gap-2 rounded-md border border-border p-2">
      <div className="flex gap-2">
        <Input value={name} onChange={(event) => setName(event.target.value)} aria-label={t('namePlaceholder')} />
        <Button type="button" size="sm" disabled={!name.trim() || update.isPending} onClick={save}>
          {t('save')}
        </Button>
        <Button type="button" size="icon" variant="ghost" aria-label={t('cancelEdit')} onClick={onDone}>
          <XIcon />
        </Button>
      </div>
      <Input value={description} onChange={(event) => setDescription(event.target.value)} aria-label={t('descriptionPlaceholder')} />
      <ColorChooser swatches={LABEL_SWATCHES} value={color} onChange={setColor} namespace="Labels" />
    </li>
  );
}

function DeleteRow({ repositoryId, label, onDone }: { repositoryId: string; label: RepoLabel; onDone(): void }) {
  const t = useTranslations('Labels');
  const toast = useToast();
  const failed = useFailureToast();
  const remove = useDeleteLabel();
  return (
    <li className="flex flex-col gap-2 rounded-md border border-destructive/50 p-2 text-sm">
      <p>{t('deleteConfirm', { name: label.name })}</p>
      <div className="flex gap-2">
        <Button
          type="button"
          size="sm"
          variant="destructive"
          disabled={remove.isPending}
          onClick={() =>
            remove.mutate(
              { repositoryId, name: label.name },
              {
                onSuccess: () => {
                  toast(t('deleted', { name: label.name }));
                  onDone();
                },
                onError: failed,
              },
            )
          }
        >
          {t('deleteAction')}
        </Button>
        <Button type="button" size="sm" variant="ghost" onClick={onDone}>
          {t('cancel')}
        </Button>
      </div>
    </li>
  );
}

/** Creates, edits and deletes a repository's labels; every failure leaves the dialog as it was. */
export function LabelsDialog({ repositoryId, open, onOpenChange }: LabelsDialogProps) {
  const t = useTranslations('Labels');
  const { labels, isLoading } = useRepoLabels(open ? repositoryId : undefined);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  return (
    <FormDialog open={open} onOpenChange={onOpenChange} title={t('title')} subtitle={t('subtitle')} width={480} cancelLabel={t('close')}>
      <div className="flex flex-col gap-3">
        <CreateBox repositoryId={repositoryId} />
        {isLoading ? (
          <p className="text-sm text-muted-foreground">{t('loading')}</p>
        ) : labels.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('empty')}</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {labels.map((label) =>
              editing === label.name ? (
                <EditRow key={label.name} repositoryId={repositoryId} label={label} onDone={() => setEditing(null)} />
              ) : deleting === label.name ? (
                <DeleteRow key={label.name} repositoryId={repositoryId} label={label} onDone={() => setDeleting(null)} />
              ) : (
                <li key={label.name} className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm">
                  <LabelDot name={label.name} color={label.color} />
                  <span className="font-medium">{label.name}</span>
                  <span className="min-w-0 flex-1 truncate text-muted-foreground">{label.description}</span>
                  <Button
                    type="button"
                    size="icon"
                    variant="ghost"
                    aria-label={t('edit', { name: label.name })}
                    onClick={() => {
                      setDeleting(null);
                      setEditing(label.name);
                    }}
                  >
                    <PencilIcon />
                  </Button>
                  <Button
                    type="button"
                    size="icon"
                    variant="ghost"
                    aria-label={t('delete', { name: label.name })}
                    onClick={() => {
                      setEditing(null);
                      setDeleting(label.name);
                    }}
                  >
                    <Trash2Icon />
                  </Button>
                </li>
              ),
            )}
          </ul>
        )}
      </div>
    </FormDialog>
  );
}
