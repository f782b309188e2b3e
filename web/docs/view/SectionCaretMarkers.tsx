import { useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import { useTranslations } from 'use-intl';
import type { RemoteCaret } from '../collab/use-doc-collab';
import { sectionAnchorAt } from '../editor/outline';

export interface CaretGroup {
  /** The heading anchor of the section, or null before the first heading. */
  anchor: string | null;
  carets: RemoteCaret[];
}

/** The carets grouped by the section they stand in, in order of first appearance. */
export function groupCaretsBySection(text: string, carets: readonly RemoteCaret[]): CaretGroup[] {
  const groups = new Map<string | null, RemoteCaret[]>();
  for (const caret of carets) {
    const anchor = sectionAnchorAt(text, caret.head);
    const list = groups.get(anchor);
    if (list) list.push(caret);
    else groups.set(anchor, [caret]);
  }
  return [...groups].map(([anchor, list]) => ({ anchor, carets: list }));
}

/** An identifier written for a selector: the platform's escaping, else every character but letters, digits, "-" and "_" escaped. */
function cssEscape(value: string): string {
  if (typeof CSS !== 'undefined' && typeof CSS.escape === 'function') return CSS.escape(value);
  return value.replace(/^\d|[^\w-]/g, (char) => `\\${char.codePointAt(0)!.toString(16)} `);
}

function offsetOf(container: HTMLElement, anchor: string | null): number | null {
  if (anchor === null) return 0;
  const heading = container.querySelector<HTMLElement>(`#${cssEscape(anchor)}`);
  if (!heading) return null;
  return heading.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
}

/**
 * Badges of the members typing in a document, one row per section at the
 * right edge beside the section's heading (at the top for the part before
 * the first heading).
 */
export function SectionCaretMarkers({ carets, text, containerRef }: { carets: readonly RemoteCaret[]; text: string; containerRef: RefObject<HTMLElement | null> }) {
  const t = useTranslations('Docs');
  const groups = useMemo(() => groupCaretsBySection(text, carets), [text, carets]);
  const [tops, setTops] = useState<Array<number | null>>([]);

  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const measure = () => setTops(groups.map((group) => offsetOf(container, group.anchor)));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, [groups, containerRef]);

  return (
    <>
      {groups.map((group, index) => {
        const top = tops[index];
        if (top === null || top === undefined) return null;
        return (
          <div
            key={group.anchor ?? ''}
            data-slot="section-carets"
            data-anchor={group.anchor ?? ''}
            className="pointer-events-auto absolute right-0 flex gap-1"
            style={{ top }}
          >
            {group.carets.map((caret) => (
              <span
                key={caret.clientId}
                data-slot="caret-badge"
                title={t('editingHere', { name: caret.name })}
                className="flex size-5 items-center justify-center overflow-hidden rounded-full text-[10px] font-semibold text-white ring-2 ring-card"
                style={{ background: caret.color }}
              >
                {caret.image ? <img src={caret.image} alt="" className="size-full object-cover" /> : caret.name.slice(0, 1).toUpperCase()}
              </span>
            ))}
          </div>
        );
      })}
    </>
  );
}
