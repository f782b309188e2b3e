import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { logger } from '../../app/log/logger';
import type { ConflictChoice, SheetConflict } from './useSheetDocument';

export interface SheetConflictPanelProps {
  conflict: SheetConflict;
  onResolve(choice: ConflictChoice): Promise<void>;
}

/** Both versions side by side and the three ways out of a conflict. */
export function SheetConflictPanel({ conflict, onResolve }: SheetConflictPanelProps) {
  const t = useTranslations('DocSheet');
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  const choose = async (choice: ConflictChoice) => {
    setBusy(true);
    setFailed(false);
    try {
      await onResolve(choice);
    } catch (error) {
      logger.error('[features/doc-sheet] conflict resolution failed:', { error: error instanceof Error ? error.message : String(error) });
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const block = 'max-h-48 overflow-auto whitespace-pre rounded border bg-muted p-2 font-mono text-xs';
  return (
    <section className="m-2 rounded border p-3" data-testid="sheet-conflict">
      <h3 className="font-medium">{t('conflictTitle')}</h3>
      <p className="text-sm">{t('conflictBody')}</p>
      <div className="my-2 grid grid-cols-2 gap-2">
        <div>
          <div className="text-xs font-medium">{t('yourVersion')}</div>
          <pre className={block} data-testid="sheet-conflict-ours">{conflict.ours}</pre>
        </div>
        <div>
          <div className="text-xs font-medium">{t('theirVersion')}</div>
          <pre className={block} data-testid="sheet-conflict-theirs">{conflict.theirs}</pre>
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button type="button" size="sm" disabled={busy} onClick={() => void choose('mine')}>{t('keepMine')}</Button>
        <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void choose('theirs')}>{t('takeTheirs')}</Button>
        <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void choose('both')}>{t('keepBoth')}</Button>
      </div>
      {failed ? <p role="alert" className="mt-2 text-sm text-red-600">{t('resolveFailed')}</p> : null}
    </section>
  );
}
