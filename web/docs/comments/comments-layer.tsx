import { MessageSquareIcon } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { anchorFromSelection } from './anchors';
import { useDocComments, usePostDocComment } from './data';
import { indexText, layOutComments, offsetOfPoint, type CommentMarker } from './text-ranges';

// The highlights of a document's passage comments over its rendered article,
// a marker per comment in the right gutter, and the composer that pops up
// under a selection.

export const HIGHLIGHT = 'doc-comment';
export const HIGHLIGHT_ACTIVE = 'doc-comment-active';

const HIGHLIGHT_CSS = `
::highlight(${HIGHLIGHT}) { background-color: color-mix(in srgb, var(--warning) 26%, transparent); border-radius: 2px; }
::highlight(${HIGHLIGHT_ACTIVE}) { background-color: color-mix(in srgb, var(--warning) 52%, transparent); border-radius: 2px; }
`;

const installed = new WeakSet<Document>();

/** The highlight style, once per window, as a constructed style sheet. */
function installHighlightStyle(doc: Document): void {
  if (installed.has(doc) || typeof CSSStyleSheet === 'undefined' || !('adoptedStyleSheets' in doc)) return;
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(HIGHLIGHT_CSS);
    doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, sheet];
    installed.add(doc);
  } catch {
    // A platform without constructed style sheets shows no highlight colour.
  }
}

function highlightRegistry(): HighlightRegistry | null {
  return typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight !== 'undefined' ? CSS.highlights : null;
}

function setHighlight(registry: HighlightRegistry, name: string, ranges: Range[]): void {
  if (ranges.length === 0) registry.delete(name);
  else registry.set(name, new Highlight(...ranges));
}

export interface DocCommentsLayerProps {
  article: HTMLElement | null;
  projectId: string | undefined;
  repositoryId: string | undefined;
  path: string | undefined;
  /** Changes whenever the shown text changes. */
  revision: unknown;
  activeId: string | null;
  onActivate(id: string | null): void;
}

interface Composer {
  start: number;
  end: number;
  top: number;
  left: number;
}

export function DocCommentsLayer({ article, projectId, repositoryId, path, revision, activeId, onActivate }: DocCommentsLayerProps) {
  const t = useTranslations('DocComments');
  const { comments } = useDocComments(repositoryId, path);
  const [markers, setMarkers] = useState<CommentMarker[]>([]);
  const [resizes, setResizes] = useState(0);
  const activeRangeRef = useRef<Range | null>(null);
  const gutterRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const onResize = () => setResizes((n) => n + 1);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  useLayoutEffect(() => {
    if (!article) return;
    installHighlightStyle(article.ownerDocument);
    // Markers are placed in the gutter, which spans the positioned box around the article (which
    // may hold more than the article above it): measured from the gutter's own top.
    const gutterTop = (gutterRef.current ?? article).getBoundingClientRect().top;
    const laid = layOutComments(indexText(article), comments, activeId, (range) =>
      typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect().top - gutterTop : 0,
    );
    const registry = highlightRegistry();
    if (registry) {
      setHighlight(registry, HIGHLIGHT, laid.ranges);
      setHighlight(registry, HIGHLIGHT_ACTIVE, laid.active);
    }
    activeRangeRef.current = laid.activeRange;
    setMarkers(laid.markers);
  }, [article, comments, activeId, revision, resizes]);

  useEffect(
    () => () => {
      const registry = highlightRegistry();
      registry?.delete(HIGHLIGHT);
      registry?.delete(HIGHLIGHT_ACTIVE);
    },
    [],
  );

  // Bring the active comment's passage to the middle of the view.
  useEffect(() => {
    if (!activeId) return;
    const node = activeRangeRef.current?.startContainer;
    const element = node?.nodeType === Node.TEXT_NODE ? node.parentElement : (node as Element | undefined);
    element?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  }, [activeId]);

  return (
    <>
      <div ref={gutterRef} className="pointer-events-none absolute inset-y-0 -right-8 w-7 2xl:-right-12" data-slot="doc-comment-gutter">
        {markers.map((marker) => (
          <button
            key={marker.id}
            type="button"
            aria-label={t('openThread')}
            title={t('openThread')}
            data-active={marker.id === activeId || undefined}
            onClick={() => onActivate(marker.id === activeId ? null : marker.id)}
            className="pointer-events-auto absolute right-0 flex items-center gap-0.5 rounded-md border border-border bg-background px-1 py-0.5 text-[11px] text-muted-foreground shadow-sm hover:text-foreground data-[active]:border-warning data-[active]:text-foreground"
            style={{ top: marker.top }}
          >
            <MessageSquareIcon className="size-3" aria-hidden />
            {marker.replies > 0 && <span>{marker.replies + 1}</span>}
          </button>
        ))}
      </div>
      <SelectionComposer article={article} projectId={projectId} repositoryId={repositoryId} path={path} />
    </>
  );
}

/** Offsets of the window selection when it is a non-empty range lying inside the article. */
export function selectionOffsets(article: HTMLElement): { start: number; end: number; rect: DOMRect | null } | null {
  const selection = article.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!article.contains(range.startContainer) || !article.contains(range.endContainer)) return null;
  const a = offsetOfPoint(article, range.startContainer, range.startOffset);
  const b = offsetOfPoint(article, range.endContainer, range.endOffset);
  const start = Math.min(a, b);
  const end = Math.max(a, b);
  if (start === end) return null;
  return { start, end, rect: typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : null };
}

const COMPOSER_WIDTH = 256;

function SelectionComposer({ article, projectId, repositoryId, path }: { article: HTMLElement | null; projectId?: string; repositoryId?: string; path?: string }) {
  const t = useTranslations('DocComments');
  const post = usePostDocComment(projectId);
  const [composer, setComposer] = useState<Composer | null>(null);
  const [text, setText] = useState('');
  const popup = useRef<HTMLDivElement>(null);

  const close = useCallback(() => {
    setComposer(null);
    setText('');
  }, []);

  useEffect(() => {
    if (!article) return;
    const doc = article.ownerDocument;
    const onUp = (event: Event) => {
      if (popup.current?.contains(event.target as Node)) return;
      const picked = selectionOffsets(article);
      if (!picked) return;
      const box = article.getBoundingClientRect();
      const rect = picked.rect;
      const width = box.width;
      const left = Math.min(Math.max(0, (rect?.left ?? box.left) - box.left), Math.max(0, width - Math.min(COMPOSER_WIDTH, width)));
      setComposer({ start: picked.start, end: picked.end, top: (rect?.bottom ?? box.top) - box.top + 6, left });
    };
    const onDown = (event: MouseEvent) => {
      if (popup.current && !popup.current.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    doc.addEventListener('mouseup', onUp);
    doc.addEventListener('touchend', onUp);
    doc.addEventListener('mousedown', onDown);
    doc.addEventListener('keydown', onKey);
    return () => {
      doc.removeEventListener('mouseup', onUp);
      doc.removeEventListener('touchend', onUp);
      doc.removeEventListener('mousedown', onDown);
      doc.removeEventListener('keydown', onKey);
    };
  }, [article, close]);

  if (!composer || !article || !repositoryId || !path) return null;
  const articleText = article.textContent ?? '';
  const quote = articleText.slice(composer.start, composer.end);
  const submit = () => {
    const body = text.trim();
    if (body === '' || post.isPending) return;
    const anchor = anchorFromSelection(article.textContent ?? '', composer.start, composer.end);
    post.mutate(
      { repositoryId, path, body, anchor },
      {
        onSuccess: () => {
          close();
          article.ownerDocument.getSelection()?.removeAllRanges();
        },
      },
    );
  };
  return (
    <div
      ref={popup}
      role="dialog"
      data-slot="doc-comment-composer"
      className="absolute z-20 flex flex-col gap-2 rounded-lg border border-border bg-popover p-2 shadow-lg"
      style={{ top: composer.top, left: composer.left, width: 'min(16rem, calc(100vw - 1.5rem))' }}
    >
      <blockquote className="line-clamp-2 border-l-2 border-warning pl-2 text-xs text-muted-foreground">{quote}</blockquote>
      <textarea
        autoFocus
        rows={2}
        value={text}
        placeholder={t('placeholder')}
        aria-label={t('placeholder')}
        onChange={(event) => setText(event.target.value)}
        className="resize-none rounded-md border border-input bg-transparent px-2 py-1 text-sm outline-none"
      />
      <div className="flex justify-end gap-1">
        <Button type="button" size="sm" variant="ghost" onClick={close}>
          {t('cancel')}
        </Button>
        <Button type="button" size="sm" disabled={post.isPending || text.trim() === ''} onClick={submit}>
          {t('post')}
        </Button>
      </div>
    </div>
  );
}
