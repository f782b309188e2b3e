// "/shared-document/{identityId}": the saved version of a shared document, read by its stable
// identity, with a way into its editor.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import type { CanvasDocument } from '../../app/canvas/format';
import { canvasOutline } from '../../app/canvas/outline';
import { renderCanvasSvg, type CanvasPicture } from '../../app/canvas/picture';
import { getSupabaseClient } from '../../app/cloud/client';
import { downloadDocumentByIdentity, type SharedDocument } from '../../app/cloud/shared-documents';
import { parseFrontMatter } from '../../app/docs/markdown-meta';
import { extensions } from '../../app/extensions/registry';
import { trackShareEvent } from '../../app/share/metrics';
import { SharedSheetPreview } from '../../app/sheets/SharedSheetPreview';
import { Button } from '../../app/ui/button';
import { DocEditorSwitch } from '../editor';
import { DocLinkCopyButton } from '../page/DocLinkCopyButton';
import { saveBytes } from '../../app/files/save';
import { MarkdownView } from '../view/MarkdownView';
import { downloadName, isSheetPath, readSharedCanvas, sharedNotice, type SharedNotice } from './shared-read';
import { useSharedDocument } from './use-shared-document';

export interface SharedDocumentPageProps {
  identityId: string;
  anchor?: string;
  /** Offered to people who cannot see the document: sign in with another account. */
  onRecovery?(): void;
}

function Notice({ notice, onRetry, onRecovery }: { notice: SharedNotice; onRetry(): void; onRecovery?: () => void }) {
  const t = useTranslations('ShareLink');
  return (
    <div data-slot="shared-document-notice" data-state={notice.key} className="mx-auto flex max-w-xl flex-col items-center gap-3 p-10 text-center">
      <p role="alert" className="text-sm">
        {t(notice.key)}
      </p>
      {notice.access ? <p className="text-sm text-muted-foreground">{t('contactAccess')}</p> : null}
      {notice.retry ? (
        <Button type="button" variant="outline" size="sm" onClick={onRetry}>
          {t('retry')}
        </Button>
      ) : null}
      {notice.access && onRecovery ? (
        <Button type="button" variant="outline" size="sm" onClick={onRecovery}>
          {t('accountRecovery')}
        </Button>
      ) : null}
    </div>
  );
}

const svgUrl = (picture: CanvasPicture) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(picture.svg)}`;

function CanvasImage({ picture, label, slot }: { picture: CanvasPicture; label: string; slot: string }) {
  return (
    <figure className="flex flex-col gap-1">
      <img
        data-slot={slot}
        src={svgUrl(picture)}
        alt={label}
        width={picture.width}
        height={picture.height}
        className="h-auto max-w-full rounded border border-border bg-white"
      />
      <figcaption className="text-xs text-muted-foreground">{label}</figcaption>
    </figure>
  );
}

function SharedCanvas({ doc, canvas, identityId, anchor }: { doc: SharedDocument; canvas: CanvasDocument; identityId: string; anchor?: string }) {
  const t = useTranslations('ShareLink');
  const whole = useMemo(() => renderCanvasSvg(canvas, { showIds: false }), [canvas]);
  const anchored = anchor !== undefined && canvas.nodes.some((node) => node.id === anchor);
  const focused = useMemo(
    () => (anchored ? renderCanvasSvg(canvas, { showIds: false, focusNodeId: anchor }) : null),
    [canvas, anchor, anchored],
  );
  const outline = useMemo(() => canvasOutline(canvas), [canvas]);
  return (
    <div data-slot="shared-canvas" className="flex flex-col gap-4">
      {anchor !== undefined && !anchored ? (
        <p role="status" data-slot="position-missing" className="text-sm text-muted-foreground">
          {t('positionMissing')}
        </p>
      ) : null}
      <CanvasImage picture={whole} label={t('canvasPreview')} slot="canvas-preview" />
      {focused ? <CanvasImage picture={focused} label={t('canvasPosition')} slot="canvas-position" /> : null}
      <section aria-label={t('canvasOutline')} data-slot="canvas-outline" className="flex flex-col gap-1">
        <h2 className="text-sm font-semibold">{t('canvasOutline')}</h2>
        <ul className="flex flex-col">
          {outline.map((entry) => (
            <li key={entry.id} data-card={entry.id} data-anchored={entry.id === anchor ? 'true' : undefined} className="flex items-center gap-2 text-sm">
              <span className="min-w-0 flex-1 truncate">{entry.label}</span>
              <DocLinkCopyButton
                repositoryId={doc.repositoryId}
                path={doc.path}
                anchor={entry.id}
                headingLabel={entry.label}
                expectedIdentityId={identityId}
                enabled
              />
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

/** The first element inside `root` whose id is exactly `id` (ids are compared, never put into a selector). */
function elementWithId(root: Element, id: string): Element | undefined {
  return [...root.querySelectorAll('[id]')].find((element) => element.id === id);
}

function SharedMarkdown({ doc, anchor }: { doc: SharedDocument & { kind: 'markdown' }; anchor?: string }) {
  const t = useTranslations('ShareLink');
  const content = useMemo(() => parseFrontMatter(doc.markdown).content, [doc.markdown]);
  const container = useRef<HTMLDivElement>(null);
  const [missing, setMissing] = useState(false);

  // The renderer loads its plugins first: once the body is in place, the anchored element goes to
  // the top, or the page says the position is not there and stays at the start.
  useEffect(() => {
    setMissing(false);
    const root = container.current;
    if (anchor === undefined || !root) return;
    const settle = (): boolean => {
      const view = root.querySelector('[data-slot="markdown-view"]');
      if (!view || view.hasAttribute('aria-busy')) return false;
      const target = elementWithId(view, anchor);
      if (target) {
        target.scrollIntoView?.({ block: 'start' });
      } else {
        // The page opens at the start of the document, wherever the previous page left the scroll.
        setMissing(true);
        root.closest('[data-slot="shared-document"]')?.scrollIntoView?.({ block: 'start' });
      }
      return true;
    };
    if (settle()) return;
    const observer = new MutationObserver(() => {
      if (settle()) observer.disconnect();
    });
    observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-busy'] });
    return () => observer.disconnect();
  }, [anchor, content]);

  return (
    <div ref={container} className="flex flex-col gap-3">
      {missing ? (
        <p role="status" data-slot="position-missing" className="text-sm text-muted-foreground">
          {t('positionMissing')}
        </p>
      ) : null}
      <MarkdownView content={content} docPath={doc.path} projectId={doc.projectId} repositoryId={doc.repositoryId} />
    </div>
  );
}

function SharedAttachment({ doc, identityId }: { doc: SharedDocument & { kind: 'attachment' }; identityId: string }) {
  const t = useTranslations('ShareLink');
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const download = async () => {
    setBusy(true);
    setFailed(false);
    let ok = false;
    try {
      const answer = await downloadDocumentByIdentity(getSupabaseClient(), identityId);
      if (answer.kind === 'resolved' && mounted.current) {
        saveBytes(downloadName(doc.title, doc.path), await answer.data.arrayBuffer());
        ok = true;
      }
    } catch {
      ok = false;
    }
    if (!mounted.current) return;
    setBusy(false);
    setFailed(!ok);
  };

  return (
    <div data-slot="shared-attachment" className="flex flex-col items-start gap-3">
      <Button type="button" variant="outline" size="sm" disabled={busy} onClick={() => void download()}>
        {t('download')}
      </Button>
      {failed ? (
        <p role="alert" className="text-sm">
          {t('temporary')}
        </p>
      ) : null}
      {isSheetPath(doc.path) ? <SharedSheetPreview identityId={identityId} path={doc.path} /> : null}
    </div>
  );
}

function SharedBody({ doc, identityId, anchor, onRetry }: { doc: SharedDocument; identityId: string; anchor?: string; onRetry(): void }) {
  const canvasText = doc.kind === 'canvas' ? doc.canvas : null;
  const canvas = useMemo(() => (canvasText === null ? null : readSharedCanvas(canvasText)), [canvasText]);
  switch (doc.kind) {
    case 'markdown':
      return <SharedMarkdown doc={doc} {...(anchor !== undefined ? { anchor } : {})} />;
    case 'canvas':
      return canvas ? (
        <SharedCanvas doc={doc} canvas={canvas} identityId={identityId} {...(anchor !== undefined ? { anchor } : {})} />
      ) : (
        <Notice notice={sharedNotice('temporarily_unavailable')} onRetry={onRetry} />
      );
    case 'attachment':
      return <SharedAttachment doc={doc} identityId={identityId} />;
  }
}

/** The shared document read-only in its saved version; the edit buttons open its editor, expecting the same identity. */
export function SharedDocumentPage({ identityId, anchor, onRecovery }: SharedDocumentPageProps) {
  const t = useTranslations('ShareLink');
  const common = useTranslations('common');
  const { accountId, answer, again } = useSharedDocument(identityId);
  // The record the editor was opened for, with the account and identity it was opened under: later
  // reads neither move nor close an open editor (a failed re-read on focus leaves it in place).
  const [opened, setEditing] = useState<{ doc: SharedDocument; accountId: string; identityId: string } | null>(null);
  const editing = opened !== null && opened.accountId === accountId && opened.identityId === identityId ? opened.doc : null;
  const recorded = useRef<string | null>(null);
  const resolved = answer?.kind === 'resolved';

  useEffect(() => {
    if (!resolved || recorded.current === identityId) return;
    recorded.current = identityId;
    trackShareEvent('destination_opened', 'document');
  }, [resolved, identityId]);

  useEffect(() => setEditing(null), [identityId, accountId]);

  if (accountId === null) return <Notice notice={sharedNotice('unavailable')} onRetry={again} {...(onRecovery ? { onRecovery } : {})} />;
  const backToView = () => {
    setEditing(null);
    again();
  };
  const CanvasEditor = extensions().docsCanvasView;

  if (editing?.kind === 'canvas' && CanvasEditor) {
    return (
      <div data-slot="shared-document-editor" className="flex h-full min-h-0 flex-col">
        <CanvasEditor
          path={editing.path}
          projectId={editing.projectId}
          repositoryId={editing.repositoryId}
          expectedIdentityId={identityId}
          onClose={backToView}
          onRelocated={backToView}
        />
      </div>
    );
  }
  if (editing?.kind === 'markdown') {
    return (
      <div data-slot="shared-document-editor" className="flex h-full min-h-0 flex-col">
        <DocEditorSwitch
          projectId={editing.projectId}
          repositoryId={editing.repositoryId}
          path={editing.path}
          expectedIdentityId={identityId}
          onClose={backToView}
          onRelocated={backToView}
        />
      </div>
    );
  }

  if (answer === null) {
    return (
      <div data-slot="shared-document-loading" className="p-10 text-center text-sm text-muted-foreground">
        {common('loading')}
      </div>
    );
  }
  if (answer.kind !== 'resolved') return <Notice notice={sharedNotice(answer.kind)} onRetry={again} {...(onRecovery ? { onRecovery } : {})} />;

  const doc = answer.data;
  const editLabel = doc.kind === 'markdown' ? t('editDocument') : doc.kind === 'canvas' && CanvasEditor ? t('editCanvas') : null;
  return (
    <article data-slot="shared-document" data-kind={doc.kind} className="mx-auto flex w-full max-w-4xl flex-col gap-4 overflow-y-auto p-6">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="truncate text-xl font-semibold">{doc.title}</h1>
          <p className="text-xs text-muted-foreground">{t('savedVersion')}</p>
        </div>
        {editLabel !== null ? (
          <Button type="button" size="sm" onClick={() => setEditing({ doc, accountId, identityId })}>
            {editLabel}
          </Button>
        ) : null}
      </header>
      <SharedBody doc={doc} identityId={identityId} {...(anchor !== undefined ? { anchor } : {})} onRetry={again} />
    </article>
  );
}
