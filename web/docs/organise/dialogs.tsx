import { CheckIcon, FolderIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { pathInList, renamedFolderRel, renamedPath, stripDocsPrefix, validateNodeName } from '../../app/docs/paths';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input } from '../../app/ui/inputs';

// The rename, move and delete dialogs of the tree's rows.

const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** The file name without its extension; a name whose only dot is its first character keeps it. */
export function nameWithoutExtension(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function RenameDocDialog({
  open,
  onOpenChange,
  path,
  existingPaths,
  onRename,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  path: string;
  existingPaths: readonly string[];
  onRename(target: string): void;
}) {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  const [field, setField] = useState(() => nameWithoutExtension(path));
  const target = renamedPath(path, field);
  const blank = field.trim() === '';
  const unchanged = target === path;
  const taken = target !== null && !unchanged && pathInList(target, existingPaths);
  const error = blank || unchanged ? null : target === null ? t('invalidName') : taken ? t('nameTaken') : null;
  const enabled = !blank && target !== null && !unchanged && !taken;
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('renameTitle')}
      subtitle={t('renameSubtitle')}
      width={420}
      cancelLabel={common('cancel')}
      submitLabel={t('renameSubmit')}
      submitDisabled={!enabled}
      onSubmit={() => {
        if (!enabled || target === null) return;
        onOpenChange(false);
        onRename(target);
      }}
    >
      <Input autoFocus value={field} placeholder={t('newName')} aria-label={t('newName')} onChange={(event) => setField(event.target.value)} />
      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
    </FormDialog>
  );
}

export function MoveDocDialog({
  open,
  onOpenChange,
  path,
  folders,
  onMove,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  path: string;
  /** Folder paths relative to "docs/". */
  folders: readonly string[];
  /** Moves the file into the folder (relative to "docs/", "" for the top level). */
  onMove(folderRel: string): void;
}) {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  const rel = stripDocsPrefix(path);
  const current = rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '';
  const [name, setName] = useState('');
  const [invalid, setInvalid] = useState(false);
  const choose = (folder: string) => {
    onOpenChange(false);
    onMove(folder);
  };
  const submitNew = () => {
    if (name.trim() === '') return;
    const checked = validateNodeName(name);
    if (checked === null) {
      setInvalid(true);
      return;
    }
    setName('');
    choose(current ? `${current}/${checked}` : checked);
  };
  const row = (folder: string, label: string) => (
    <li key={`folder:${folder}`}>
      <button
        type="button"
        disabled={folder === current}
        onClick={() => choose(folder)}
        className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent disabled:opacity-60"
      >
        <FolderIcon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
        <span className="min-w-0 flex-1 truncate">{label}</span>
        {folder === current && (
          <span className="flex items-center gap-1 text-xs text-muted-foreground">
            <CheckIcon className="size-3" aria-hidden />
            {t('current')}
          </span>
        )}
      </button>
    </li>
  );
  return (
    <FormDialog open={open} onOpenChange={onOpenChange} title={t('moveTitle')} subtitle={t('moveSubtitle', { name: lastSegment(path) })} width={440} cancelLabel={common('cancel')}>
      <ul className="flex max-h-72 flex-col overflow-y-auto">
        {row('', t('vaultRoot'))}
        {folders.map((folder) => row(folder, folder))}
      </ul>
      <div className="flex gap-2">
        <Input
          value={name}
          placeholder={t('folderName')}
          aria-label={t('folderName')}
          aria-invalid={invalid || undefined}
          onChange={(event) => {
            setName(event.target.value);
            setInvalid(false);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submitNew();
            }
          }}
        />
        <Button type="button" variant="secondary" disabled={name.trim() === ''} onClick={submitNew}>
          {t('move')}
        </Button>
      </div>
      {invalid && (
        <p role="alert" className="text-xs text-destructive">
          {t('invalidName')}
        </p>
      )}
    </FormDialog>
  );
}

export function DeleteDocDialog({ open, onOpenChange, path, onConfirm }: { open: boolean; onOpenChange(open: boolean): void; path: string; onConfirm(): void }) {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('deleteTitle')}
      subtitle={t('deleteSubtitle')}
      width={420}
      cancelLabel={common('cancel')}
      submitLabel={t('delete')}
      submitVariant="destructive"
      onSubmit={() => {
        onOpenChange(false);
        onConfirm();
      }}
    >
      <p className="text-sm">{t('deleteConfirm', { name: lastSegment(path) })}</p>
    </FormDialog>
  );
}

export function RenameFolderDialog({
  open,
  onOpenChange,
  folderRel,
  existingFolders,
  onRename,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  folderRel: string;
  existingFolders: readonly string[];
  onRename(toRel: string): void;
}) {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  const currentName = lastSegment(folderRel);
  const [field, setField] = useState(currentName);
  const blank = field.trim() === '';
  const unchanged = validateNodeName(field) !== null && validateNodeName(field) === currentName;
  const target = unchanged ? null : renamedFolderRel(folderRel, field);
  const taken = target !== null && existingFolders.some((f) => f.toLowerCase() === target.toLowerCase());
  const error = blank || unchanged ? null : target === null ? t('invalidName') : taken ? t('nameTaken') : null;
  const enabled = target !== null && !taken;
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('renameFolderTitle')}
      subtitle={t('renameFolderSubtitle')}
      width={420}
      cancelLabel={common('cancel')}
      submitLabel={t('renameSubmit')}
      submitDisabled={!enabled}
      onSubmit={() => {
        if (!enabled || target === null) return;
        onOpenChange(false);
        onRename(target);
      }}
    >
      <Input autoFocus value={field} placeholder={t('newFolderName')} aria-label={t('newFolderName')} onChange={(event) => setField(event.target.value)} />
      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
    </FormDialog>
  );
}
