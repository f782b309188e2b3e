import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import type { Grid } from '../../app/sheets';
import type { AutosaveStatus } from '../editor/autosave';
import { SheetConflictPanel } from './SheetConflictPanel';
import { SheetGrid } from './SheetGrid';
import type { ConflictChoice, SheetConflict } from './useSheetDocument';

export interface SheetFrameProps {
  path: string;
  rows: Grid;
  status: AutosaveStatus;
  errorMessage: string | null;
  conflict: SheetConflict | null;
  onResolveConflict?(choice: ConflictChoice): Promise<void>;
  /** Absent: the sheet is shown read-only, while it is still being read. */
  onRowsChange?(rows: Grid): void;
  onClose(): void;
}

const STATUS_KEYS = { pending: 'saving', saved: 'saved', conflict: 'conflict', error: 'saveFailed' } as const;

/** The path, the save state and the close button above the grid. */
export function SheetFrame({ path, rows, status, errorMessage, conflict, onResolveConflict, onRowsChange, onClose }: SheetFrameProps) {
  const t = useTranslations('DocSheet');
  const common = useTranslations('common');
  const statusKey = status === 'empty' ? null : STATUS_KEYS[status];
  const statusText = statusKey ? t(statusKey) : onRowsChange ? '' : common('loading');
  const alarming = status === 'conflict' || status === 'error';
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b px-3 py-2">
        <h2 className="min-w-0 flex-1 truncate text-sm font-medium">{path.split('/').join(' / ')}</h2>
        <span data-testid="sheet-status" className={alarming ? 'text-xs text-red-600' : 'text-xs text-muted-foreground'}>
          {statusText}
        </span>
        <Button type="button" size="sm" variant="ghost" onClick={onClose}>{common('close')}</Button>
      </header>
      {status === 'error' && errorMessage ? <p className="px-3 py-1 text-sm text-red-600">{t('saveFailedMessage', { message: errorMessage })}</p> : null}
      {status === 'conflict' ? (
        conflict && onResolveConflict ? (
          <SheetConflictPanel conflict={conflict} onResolve={onResolveConflict} />
        ) : (
          <p className="px-3 py-1 text-sm">{t('changedElsewhere')}</p>
        )
      ) : null}
      <div className="min-h-0 flex-1">
        <SheetGrid rows={rows} onRowsChange={onRowsChange} />
      </div>
    </div>
  );
}
