import { useEffect, useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { editSourceOf } from '../../app/docs/paths';
import type { DocHistoryEntry } from '../../app/docs/source';
import { cn } from '../../app/ui/cn';
import { FormDialog } from '../../app/ui/form-dialog';
import { useWriteDocument } from '../data/mutations';
import { useDocHistory, useDocSourceQuery, useDocVersion } from '../data/queries';
import { lineDiff, type DiffLine } from './line-diff';

export interface IdentitySelection {
  identityId: string;
  expectedUserId: string;
}

export interface DocHistoryDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  projectId: string;
  repositoryId: string;
  path: string;
  /** For cloud documents with a confirmed identity. */
  identitySelection?: IdentitySelection;
}

const PREFIX: Record<DiffLine['type'], string> = { context: '  ', removed: '- ', added: '+ ' };

function firstLine(text: string): string {
  const end = text.indexOf('\n');
  return end < 0 ? text : text.slice(0, end);
}

function HistoryRow({ entry, chosen, onChoose }: { entry: DocHistoryEntry; chosen: boolean; onChoose(): void }) {
  const t = useTranslations('DocHistory');
  const { source, editor } = editSourceOf(entry.message, entry.authorName);
  return (
    <button
      type="button"
      data-slot="history-entry"
      aria-pressed={chosen}
      onClick={onChoose}
      className={cn('flex w-full flex-col gap-0.5 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent', chosen && 'bg-accent ring-1 ring-primary')}
    >
      <span className="truncate font-medium">{firstLine(entry.message)}</span>
      <span className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
        <span data-slot="history-editor">{editor || t('unknownEditor')}</span>
        {source === 'git' && (
          <span data-slot="history-git" title={t('viaGitHint')} className="rounded border border-border px-1 text-[10px] uppercase">
            {t('viaGit')}
          </span>
        )}
        <span>{`· ${entry.authorDate.slice(0, 10)} ·`}</span>
        <span className="font-mono">{entry.sha.slice(0, 7)}</span>
      </span>
    </button>
  );
}

function DiffView({ lines }: { lines: DiffLine[] }) {
  return (
    <pre data-slot="history-diff" className="overflow-x-auto rounded-md border border-border text-xs leading-5">
      {lines.map((line, index) => (
        <div
          key={index}
          data-type={line.type}
          className="whitespace-pre px-2"
          style={
            line.type === 'added'
              ? { background: 'color-mix(in srgb, var(--primary) 15%, transparent)' }
              : line.type === 'removed'
                ? { background: 'color-mix(in srgb, var(--notification) 15%, transparent)' }
                : undefined
          }
        >
          {PREFIX[line.type] + line.text}
        </div>
      ))}
    </pre>
  );
}

/**
 * The commits that touched a document, newest first; the difference between
 * a chosen version and the current one; and restoring the chosen version by
 * saving its text as a new version.
 */
export function DocHistoryDialog({ open, onOpenChange, projectId, repositoryId, path, identitySelection }: DocHistoryDialogProps) {
  const t = useTranslations('DocHistory');
  const tc = useTranslations('common');
  const [chosen, setChosen] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const history = useDocHistory(repositoryId, path, open);
  const current = useDocSourceQuery(repositoryId, path, open);
  const version = useDocVersion(repositoryId, path, open && chosen ? chosen : undefined);
  const write = useWriteDocument(projectId);

  useEffect(() => {
    if (!open) {
      setChosen(null);
      setFailure(null);
    }
  }, [open]);

  const oldText = version.data?.markdown;
  const newText = current.data?.markdown;
  const diff = useMemo(
    () => (oldText !== undefined && newText !== undefined ? lineDiff(oldText, newText) : null),
    [oldText, newText],
  );
  const entries = history.data ?? [];
  const canRestore = Boolean(version.data && current.data) && !write.isPending;

  const restore = () => {
    if (!version.data || !current.data) return;
    setFailure(null);
    write.mutate(
      {
        repositoryId,
        path,
        markdown: version.data.markdown,
        sha: current.data.sha,
        ...(identitySelection ? { identityId: identitySelection.identityId, expectedUserId: identitySelection.expectedUserId } : {}),
      },
      {
        onSuccess: () => onOpenChange(false),
        onError: (error) => setFailure(error.message),
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      width={760}
      title={t('title')}
      subtitle={path}
      cancelLabel={tc('close')}
      {...(chosen ? { submitLabel: t('restore'), onSubmit: restore, submitDisabled: !canRestore } : {})}
      busy={write.isPending}
      footerLeft={failure ? <span role="alert" className="text-sm text-destructive">{tc('actionFailed', { message: failure })}</span> : undefined}
    >
      <div className="flex gap-4">
        <div data-slot="history-list" className="flex w-[240px] shrink-0 flex-col gap-1 overflow-y-auto" style={{ maxHeight: '52vh' }}>
          {history.isLoading ? (
            <p className="text-sm text-muted-foreground">{tc('loading')}</p>
          ) : entries.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('empty')}</p>
          ) : (
            entries.map((entry) => (
              <HistoryRow key={entry.sha} entry={entry} chosen={entry.sha === chosen} onChoose={() => setChosen(entry.sha)} />
            ))
          )}
        </div>
        <div data-slot="history-detail" className="min-w-0 flex-1">
          {!chosen ? (
            <p className="text-sm text-muted-foreground">{t('selectHint')}</p>
          ) : version.isError || current.isError ? (
            <p role="alert" className="text-sm text-destructive">{tc('actionFailed', { message: (version.error ?? current.error)?.message ?? '' })}</p>
          ) : !diff ? (
            <p className="text-sm text-muted-foreground">{tc('loading')}</p>
          ) : (
            <div className="flex flex-col gap-2">
              <p className="text-sm font-medium">{t('diffCaption')}</p>
              <DiffView lines={diff} />
            </div>
          )}
        </div>
      </div>
    </FormDialog>
  );
}
