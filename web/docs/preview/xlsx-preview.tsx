import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { logger } from '../../app/log/logger';
import { StagedTable } from './staged-table';
import { XLSX_WORKER_LIMIT_MS, parseXlsxAnswer, type XlsxSheet, type XlsxWorkerLike } from './xlsx-messages';

// A workbook as one table per sheet. The workbook is read in a worker of its
// own, loaded on demand; it sends back the cells' text, which the page shows
// as text.

export type XlsxWorkerFactory = () => XlsxWorkerLike;

const defaultWorker: XlsxWorkerFactory = () =>
  new Worker(new URL('./xlsx-worker.ts', import.meta.url), { type: 'module' }) as unknown as XlsxWorkerLike;

type State = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; sheets: XlsxSheet[] };

/** Reads the workbook in a fresh worker; rejects on failure or after the time limit. */
function readWorkbook(bytes: Uint8Array, createWorker: XlsxWorkerFactory, signal: { cancelled: boolean; stop?: () => void }) {
  return new Promise<XlsxSheet[]>((resolve, reject) => {
    const worker = createWorker();
    const finish = () => {
      clearTimeout(timer);
      worker.terminate();
    };
    signal.stop = finish;
    const timer = setTimeout(() => {
      finish();
      reject(new Error('workbook took too long to read'));
    }, XLSX_WORKER_LIMIT_MS);
    worker.onmessage = (event) => {
      finish();
      const answer = parseXlsxAnswer(event.data);
      if (!answer) reject(new Error('malformed answer from the workbook reader'));
      else if (!answer.ok) reject(new Error(answer.message));
      else resolve(answer.sheets);
    };
    worker.onerror = () => {
      finish();
      reject(new Error('the workbook reader failed'));
    };
    if (signal.cancelled) {
      finish();
      return;
    }
    const copy = bytes.slice().buffer as ArrayBuffer;
    worker.postMessage(copy, [copy]);
  });
}

export function XlsxPreview({ bytes, createWorker = defaultWorker }: { bytes: Uint8Array; createWorker?: XlsxWorkerFactory }) {
  const t = useTranslations('DocFilePreview');
  const [state, setState] = useState<State>({ kind: 'loading' });
  const [selected, setSelected] = useState(0);

  useEffect(() => {
    const signal: { cancelled: boolean; stop?: () => void } = { cancelled: false };
    setState({ kind: 'loading' });
    setSelected(0);
    readWorkbook(bytes, createWorker, signal)
      .then((sheets) => {
        if (!signal.cancelled) setState({ kind: 'ready', sheets });
      })
      .catch((error: unknown) => {
        if (signal.cancelled) return;
        logger.error('[features/doc-file-preview] xlsx render failed:', { error: error instanceof Error ? error.message : String(error) });
        setState({ kind: 'failed' });
      });
    return () => {
      signal.cancelled = true;
      signal.stop?.();
    };
  }, [bytes, createWorker]);

  if (state.kind === 'loading') return <p role="status">{t('loading')}</p>;
  if (state.kind === 'failed') return <p role="alert">{t('renderFailed')}</p>;
  if (state.sheets.length === 0) return <p>{t('noData')}</p>;
  const sheet = state.sheets[Math.min(selected, state.sheets.length - 1)];
  return (
    <div className="flex flex-col gap-2">
      {state.sheets.length > 1 ? (
        <div className="flex flex-wrap gap-1">
          {state.sheets.map((s, i) => (
            <Button key={i} type="button" size="sm" variant={i === selected ? 'secondary' : 'ghost'} aria-pressed={i === selected} onClick={() => setSelected(i)}>
              {s.name}
            </Button>
          ))}
        </div>
      ) : null}
      {sheet.truncated ? <p className="text-xs text-muted-foreground">{t('truncated')}</p> : null}
      <StagedTable rows={sheet.rows} merges={sheet.merges} testId="xlsx-sheet" />
    </div>
  );
}
