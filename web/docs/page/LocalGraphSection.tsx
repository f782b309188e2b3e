// The side panel's graph of the open document: its links, backlinks and the work items, code and
// planning entries linked to it around it.
import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { docBaseName } from '../../app/docs/paths';
import { localGraph } from '../links/graph';
import { DocGraphView } from '../links/graph-view';
import { backlinksOf, outgoingLinkNames } from '../links/links';
import { useDocReferenceSource } from '../links/lookups';
import { docReferences } from '../links/references';

export interface LocalGraphSectionProps {
  path: string;
  text: string;
  bodies: readonly { path: string; body: string }[];
  /** Opens the document of a node's name. */
  onOpenName(name: string): void;
  /** Opens the graph of every document. */
  onGlobal?(): void;
}

export function LocalGraphSection({ path, text, bodies, onOpenName, onGlobal }: LocalGraphSectionProps) {
  const t = useTranslations('Docs');
  const [open, setOpen] = useState(true);
  const center = docBaseName(path);
  const { links, lookups, openReference } = useDocReferenceSource();
  const references = useMemo(() => docReferences(links, path, lookups), [links, path, lookups]);
  const graph = useMemo(() => {
    const backlinks = backlinksOf(bodies, path).map((link) => link.title.replace(/\.md$/, ''));
    return localGraph(center, outgoingLinkNames(text, path), backlinks, references);
  }, [bodies, path, text, center, references]);
  return (
    <section className="flex flex-col gap-1">
      <div className="flex items-center justify-between gap-1">
        <button type="button" aria-expanded={open} className="flex items-center gap-1 text-left text-xs font-semibold text-muted-foreground" onClick={() => setOpen((v) => !v)}>
          <span aria-hidden>{open ? '▾' : '▸'}</span>
          {t('graphTitle')}
        </button>
        {open && onGlobal && (
          <button type="button" className="rounded px-1.5 text-xs text-muted-foreground hover:bg-muted hover:text-foreground" onClick={onGlobal}>
            {t('graphGlobal')}
          </button>
        )}
      </div>
      {open && (
        <div role="group" aria-label={path}>
          <DocGraphView
            graph={graph}
            activeId={center}
            onOpen={(id) => {
              if (id.startsWith('#') || id === center || openReference(id)) return;
              onOpenName(id);
            }}
          />
        </div>
      )}
    </section>
  );
}
