import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { logger } from '../../app/log/logger';
import { cachedLoader } from '../../app/vendor';
import { objectAddressesOf, sanitizeDocxMarkup } from './docx-sanitize';

/** The Word renderer: a chunk of its own, loaded on first use. */
const loadDocxRenderer = cachedLoader(() => import('docx-preview'));

type Status = 'loading' | 'done' | 'failed';

/** The shadow root the pages live in: the document's style sheets apply inside it only. */
function pagesRoot(host: HTMLDivElement): ShadowRoot {
  return host.shadowRoot ?? host.attachShadow({ mode: 'open' });
}

/**
 * A Word (.docx) file drawn as pages. The renderer works in a detached
 * element; its markup is cleaned before it is attached to a shadow root of
 * its own (so its style sheets cannot restyle the app), inside a box that
 * clips it and holds even window-positioned content. A newer file (or
 * leaving) drops an older render.
 */
export function DocxPreview({ bytes }: { bytes: Uint8Array }) {
  const t = useTranslations('DocFilePreview');
  const host = useRef<HTMLDivElement>(null);
  const [status, setStatus] = useState<Status>('loading');

  useEffect(() => {
    let current = true;
    // The file's pictures and fonts as objects of the page, released when this render is done with.
    let objects: string[] = [];
    const release = () => {
      for (const address of objects) URL.revokeObjectURL(address);
      objects = [];
    };
    setStatus('loading');
    void (async () => {
      try {
        const { renderAsync } = await loadDocxRenderer();
        const scratch = document.createElement('div');
        // Pictures as object addresses, not inline base64: a picture's megabytes are then neither
        // encoded nor parsed again on the page, only inflated.
        await renderAsync(bytes, scratch, undefined, { renderAltChunks: false, useBase64URL: false, inWrapper: true });
        objects = objectAddressesOf(scratch);
        if (!current) {
          release();
          return;
        }
        const clean = sanitizeDocxMarkup(scratch);
        if (host.current) pagesRoot(host.current).replaceChildren(clean);
        setStatus('done');
      } catch (error) {
        release();
        if (!current) return;
        logger.error('[features/doc-file-preview] docx render failed:', { error: error instanceof Error ? error.message : String(error) });
        if (host.current) pagesRoot(host.current).replaceChildren();
        setStatus('failed');
      }
    })();
    const shown = host.current;
    return () => {
      current = false;
      if (shown) pagesRoot(shown).replaceChildren();
      release();
    };
  }, [bytes]);

  const jump = (event: React.MouseEvent) => {
    const inner = event.nativeEvent.composedPath()[0];
    const link = inner instanceof Element ? inner.closest('a[href^="#"]') : null;
    if (!link || !host.current) return;
    event.preventDefault();
    const id = decodeURIComponent(link.getAttribute('href')!.slice(1));
    const target = [...pagesRoot(host.current).querySelectorAll('[id], a[name]')].find((element) => element.id === id || element.getAttribute('name') === id);
    target?.scrollIntoView({ block: 'start' });
  };

  return (
    <div data-slot="docx-preview" className="relative overflow-auto">
      {status === 'loading' && <p className="p-4 text-sm text-muted-foreground">{t('loading')}</p>}
      {status === 'failed' && (
        <p role="alert" className="p-4 text-sm text-destructive">
          {t('renderFailed')}
        </p>
      )}
      <div ref={host} data-slot="docx-pages" onClick={jump} style={{ contain: 'layout paint', position: 'relative', isolation: 'isolate' }} />
    </div>
  );
}
