import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { getSupabaseClient } from '../cloud/client';
import { downloadDocumentByIdentity } from '../cloud/shared-documents';
import { delimiterForPath, previewDelimited, type Grid } from './codec';

// The saved version of a shared sheet as a plain table, loaded on request and
// cut to a size a page can show.

export const SHARED_SHEET_MAX_BYTES = 1_048_576;
export const SHARED_SHEET_ROWS = 100;
export const SHARED_SHEET_COLUMNS = 50;

type State =
  | { kind: 'idle' }
  | { kind: 'loading' }
  | { kind: 'unavailable' | 'temporary' | 'tooLarge' }
  | { kind: 'ready'; rows: Grid; truncated: boolean };

export interface SharedSheetPreviewProps {
  identityId: string;
  path: string;
}

const FAILURE_KEYS = { unavailable: 'sheetUnavailable', temporary: 'sheetTemporary', tooLarge: 'sheetTooLarge' } as const;

export function SharedSheetPreview({ identityId, path }: SharedSheetPreviewProps) {
  const t = useTranslations('ShareLink');
  const [state, setState] = useState<State>({ kind: 'idle' });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = async () => {
    if (state.kind === 'loading') return;
    setState({ kind: 'loading' });
    let next: State;
    try {
      const answer = await downloadDocumentByIdentity(getSupabaseClient(), identityId);
      if (answer.kind !== 'resolved') {
        next = { kind: answer.kind === 'temporarily_unavailable' ? 'temporary' : 'unavailable' };
      } else if (answer.data.size > SHARED_SHEET_MAX_BYTES) {
        next = { kind: 'tooLarge' };
      } else {
        const text = await answer.data.text();
        const preview = previewDelimited(text, delimiterForPath(path), SHARED_SHEET_ROWS, SHARED_SHEET_COLUMNS);
        next = { kind: 'ready', ...preview };
      }
    } catch {
      next = { kind: 'temporary' };
    }
    if (mounted.current) setState(next);
  };

  switch (state.kind) {
    case 'idle':
      return <button type="button" onClick={() => void load()}>{t('sheetPreview')}</button>;
    case 'loading':
      return <p role="status">{t('sheetLoading')}</p>;
    case 'ready':
      return (
        <div className="overflow-auto">
          {state.truncated ? <p role="status">{t('sheetTruncated')}</p> : null}
          <table className="border-collapse text-sm">
            <tbody>
              {state.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c} className="border px-2 py-1">{cell}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    default:
      return (
        <div>
          <p role="alert">{t(FAILURE_KEYS[state.kind])}</p>
          <button type="button" onClick={() => void load()}>{t('sheetRetry')}</button>
        </div>
      );
  }
}
