import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { cn } from '../../app/ui/cn';

/** The most characters the source view shows. */
export const HTML_SOURCE_LIMIT = 200_000;

type Mode = 'rendered' | 'source';

/**
 * An HTML file: the page in a frame with every sandbox restriction (no
 * script, no same-origin access, no forms, no pop-ups), or its source text,
 * cut at `HTML_SOURCE_LIMIT` characters with a note.
 */
export function HtmlPreview({ bytes, fileName }: { bytes: Uint8Array; fileName: string }) {
  const t = useTranslations('DocFilePreview');
  const [mode, setMode] = useState<Mode>('rendered');
  const text = useMemo(() => new TextDecoder('utf-8').decode(bytes), [bytes]);
  const truncated = text.length > HTML_SOURCE_LIMIT;
  const modeButton = (value: Mode, label: string) => (
    <button
      type="button"
      aria-pressed={mode === value}
      onClick={() => setMode(value)}
      className={cn('rounded px-2 py-1 text-xs', mode === value ? 'bg-accent font-medium' : 'text-muted-foreground hover:bg-accent')}
    >
      {label}
    </button>
  );
  return (
    <div data-slot="html-preview" className="flex flex-col gap-2">
      <div role="group" aria-label={t('htmlModeGroup')} className="flex gap-1 self-start rounded-md border border-border p-0.5">
        {modeButton('rendered', t('htmlRendered'))}
        {modeButton('source', t('htmlSource'))}
      </div>
      {mode === 'rendered' ? (
        <iframe title={fileName} sandbox="" srcDoc={text} className="w-full rounded-md border border-border" style={{ height: '75vh', background: '#fff' }} />
      ) : (
        <div className="flex flex-col gap-2">
          {truncated && <p className="text-sm text-muted-foreground">{t('truncated')}</p>}
          <pre data-slot="html-source" className="max-h-[75vh] overflow-auto rounded-md border border-border p-3 text-xs">
            {truncated ? text.slice(0, HTML_SOURCE_LIMIT) : text}
          </pre>
        </div>
      )}
    </div>
  );
}
