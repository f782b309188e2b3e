import { MoreHorizontalIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../../app/auth/auth-store';
import { duplicatePath, isCanvasPath, isMarkdownDocPath, movedIntoFolderPath, stripDocsPrefix, validateNodeName } from '../../app/docs/paths';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../../app/ui/menus';
import { toastStore } from '../../app/ui/toast';
import { useDeleteDocument, useDuplicateDocument } from '../data/mutations';
import { DeleteDocDialog, MoveDocDialog, RenameDocDialog, RenameFolderDialog } from './dialogs';
import { useDocMove, useFolderRename, type OrganiseContext } from './moves';

// The action menus of the tree's file and folder rows, and the inline field
// of a new folder.

const toast = (message: string, variant: 'success' | 'error' = 'success') => toastStore.getState().show(message, variant);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

const triggerClasses =
  'flex size-6 items-center justify-center rounded text-muted-foreground opacity-0 hover:bg-accent hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100 data-[state=open]:opacity-100';

export interface DocRowMenuProps {
  path: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  onShare?(): void;
  onRename(): void;
  onCopy(): void;
  onMove(): void;
  onDelete(): void;
}

export function DocRowMenu({ path, open, onOpenChange, onShare, onRename, onCopy, onMove, onDelete }: DocRowMenuProps) {
  const t = useTranslations('DocOrganize');
  const copyable = isMarkdownDocPath(path) || isCanvasPath(path);
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenuTrigger className={triggerClasses} aria-label={t('documentActions')} title={t('documentActions')}>
        <MoreHorizontalIcon className="size-3.5" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {onShare && <DropdownMenuItem onSelect={onShare}>{t('share')}</DropdownMenuItem>}
        <DropdownMenuItem onSelect={onRename}>{t('rename')}</DropdownMenuItem>
        {copyable && <DropdownMenuItem onSelect={onCopy}>{t('makeCopy')}</DropdownMenuItem>}
        <DropdownMenuItem onSelect={onMove}>{t('moveFile')}</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" onSelect={onDelete}>
          {t('delete')}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface DocRowActionsProps {
  projectId: string;
  repositoryId: string;
  /** Full path, with "docs/". */
  path: string;
  /** The row's identity, when the list entry has both. */
  identity?: { identityId: string; sha: string } | null;
  existingPaths: readonly string[];
  /** Folders (relative to "docs/") offered by the move dialog. */
  folders: readonly string[];
  menuOpen: boolean;
  onMenuOpenChange(open: boolean): void;
  onMoved(path: string): void;
  onDeleted(): void;
  onShare?(): void;
}

type DocDialog = 'rename' | 'move' | 'delete' | null;

export function DocRowActions({ projectId, repositoryId, path, identity, existingPaths, folders, menuOpen, onMenuOpenChange, onMoved, onDeleted, onShare }: DocRowActionsProps) {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  const [dialog, setDialog] = useState<DocDialog>(null);
  const [deleting, setDeleting] = useState<{ identityId?: string; sha?: string; expectedUserId?: string }>({});
  const moveFile = useDocMove(projectId, repositoryId, existingPaths, onMoved);
  const duplicate = useDuplicateDocument(projectId);
  const remove = useDeleteDocument(projectId);
  const close = (open: boolean) => {
    if (!open) setDialog(null);
  };

  const copy = () => {
    const toPath = duplicatePath(path, existingPaths);
    duplicate.mutateAsync({ repositoryId, fromPath: path, toPath }).then(
      () => toast(t('copied', { path: stripDocsPrefix(toPath) })),
      (error: unknown) => toast(common('actionFailed', { message: messageOf(error) }), 'error'),
    );
  };

  const openDelete = () => {
    setDeleting(identity ? { identityId: identity.identityId, sha: identity.sha, expectedUserId: authStore.getState().user?.id ?? '' } : {});
    setDialog('delete');
  };

  const confirmDelete = () => {
    onDeleted();
    // The row leaves the tree before the write ends: the notices follow the promise, not the row.
    remove.mutateAsync({ repositoryId, path, ...deleting }).then(
      () => toast(t('deleted', { name: lastSegment(path) })),
      (error: unknown) => toast(common('actionFailed', { message: messageOf(error) }), 'error'),
    );
  };

  return (
    <>
      <DocRowMenu
        path={path}
        open={menuOpen}
        onOpenChange={onMenuOpenChange}
        onShare={onShare}
        onRename={() => setDialog('rename')}
        onCopy={copy}
        onMove={() => setDialog('move')}
        onDelete={openDelete}
      />
      {dialog === 'rename' && (
        <RenameDocDialog
          open
          onOpenChange={close}
          path={path}
          existingPaths={existingPaths}
          onRename={(target) => moveFile(path, target, t('renamed', { name: lastSegment(target) }))}
        />
      )}
      {dialog === 'move' && (
        <MoveDocDialog
          open
          onOpenChange={close}
          path={path}
          folders={folders}
          onMove={(folder) => {
            const target = movedIntoFolderPath(path, folder);
            moveFile(path, target, t('moved', { path: stripDocsPrefix(target) }));
          }}
        />
      )}
      {dialog === 'delete' && <DeleteDocDialog open onOpenChange={close} path={path} onConfirm={confirmDelete} />}
    </>
  );
}

export interface FolderMenuProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onRename(): void;
  onNewNote(): void;
  onNewSheet(): void;
  /** Absent while no canvas composer is installed. */
  onNewCanvas?(): void;
  onNewFolder(): void;
  onUpload?(): void;
  onDelete?(): void;
}

export function FolderMenu({ open, onOpenChange, onRename, onNewNote, onNewSheet, onNewCanvas, onNewFolder, onUpload, onDelete }: FolderMenuProps) {
  const t = useTranslations('DocOrganize');
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenuTrigger className={triggerClasses} aria-label={t('folderActions')} title={t('folderActions')}>
        <MoreHorizontalIcon className="size-3.5" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onRename}>{t('renameFolder')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={onNewNote}>{t('newNote')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={onNewSheet}>{t('newSheet')}</DropdownMenuItem>
        {onNewCanvas && <DropdownMenuItem onSelect={onNewCanvas}>{t('newCanvas')}</DropdownMenuItem>}
        <DropdownMenuItem onSelect={onNewFolder}>{t('newFolder')}</DropdownMenuItem>
        {onUpload && <DropdownMenuItem onSelect={onUpload}>{t('uploadHere')}</DropdownMenuItem>}
        {onDelete && (
          <DropdownMenuItem variant="destructive" onSelect={onDelete}>
            {t('deleteFolder')}
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface FolderRowActionsProps extends OrganiseContext {
  folderRel: string;
  /** Folder paths relative to "docs/" that exist, for the name check. */
  existingFolders: readonly string[];
  menuOpen: boolean;
  onMenuOpenChange(open: boolean): void;
  onNewNote(): void;
  onNewSheet(): void;
  /** Absent while no canvas composer is installed. */
  onNewCanvas?(): void;
  onNewFolder(): void;
  onUpload?(): void;
  onDelete?(): void;
}

export function FolderRowActions({ folderRel, existingFolders, menuOpen, onMenuOpenChange, onNewNote, onNewSheet, onNewCanvas, onNewFolder, onUpload, onDelete, ...ctx }: FolderRowActionsProps) {
  const [renaming, setRenaming] = useState(false);
  const rename = useFolderRename(ctx);
  return (
    <>
      <FolderMenu
        open={menuOpen}
        onOpenChange={onMenuOpenChange}
        onRename={() => setRenaming(true)}
        onNewNote={onNewNote}
        onNewSheet={onNewSheet}
        onNewCanvas={onNewCanvas}
        onNewFolder={onNewFolder}
        onUpload={onUpload}
        onDelete={onDelete}
      />
      {renaming && (
        <RenameFolderDialog
          open
          onOpenChange={setRenaming}
          folderRel={folderRel}
          existingFolders={existingFolders}
          onRename={(toRel) => void rename(folderRel, toRel)}
        />
      )}
    </>
  );
}

/** The inline field of a new folder: Enter or leaving submits a valid name, Escape cancels. */
export function NewFolderInput({ depth, onSubmit, onCancel }: { depth: number; onSubmit(name: string): void; onCancel(): void }) {
  const t = useTranslations('DocOrganize');
  const [value, setValue] = useState('');
  const [done, setDone] = useState(false);
  const finish = () => {
    if (done) return;
    setDone(true);
    const checked = validateNodeName(value);
    if (checked === null) onCancel();
    else onSubmit(checked);
  };
  const invalid = value.trim() !== '' && validateNodeName(value) === null;
  return (
    <div style={{ paddingLeft: 8 + 16 * depth }} className="py-0.5 pr-2">
      <input
        autoFocus
        value={value}
        placeholder={t('folderName')}
        aria-label={t('folderName')}
        aria-invalid={invalid || undefined}
        onChange={(event) => setValue(event.target.value)}
        onBlur={finish}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            finish();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            setDone(true);
            onCancel();
          }
        }}
        className={cn('h-7 w-full rounded-md border bg-transparent px-2 text-sm outline-none', invalid ? 'border-destructive' : 'border-input')}
      />
    </div>
  );
}
