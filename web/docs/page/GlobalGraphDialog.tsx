// Every document of the project, the links between them and the entities linked to them, in a
// dialog; choosing a node opens its document or the entity.
import { useMemo } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../app/ui/dialog';
import { globalGraph } from '../links/graph';
import { DocGraphView } from '../links/graph-view';
import { useDocReferenceSource } from '../links/lookups';
import { allDocReferences } from '../links/references';

export interface GlobalGraphDialogProps {
  docs: readonly { path: string; title: string; body: string }[];
  onOpenPath(path: string): void;
  onClose(): void;
}

export function GlobalGraphDialog({ docs, onOpenPath, onClose }: GlobalGraphDialogProps) {
  const t = useTranslations('Docs');
  const common = useTranslations('common');
  const { links, lookups, openReference } = useDocReferenceSource();
  const references = useMemo(() => allDocReferences(docs, links, lookups), [docs, links, lookups]);
  const graph = useMemo(() => globalGraph(docs, references), [docs, references]);
  const open = (id: string) => {
    if (!openReference(id)) onOpenPath(id);
    onClose();
  };
  return (
    <Dialog open onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="sm:max-w-[720px]">
        <DialogHeader>
          <DialogTitle>{t('graphGlobalTitle')}</DialogTitle>
          <DialogDescription>{t('graphGlobalSubtitle')}</DialogDescription>
        </DialogHeader>
        <div role="group" aria-label="Global document graph" className="overflow-hidden rounded-md border border-border">
          <DocGraphView graph={graph} onOpen={open} />
        </div>
        <div data-slot="global-graph-nodes" className="flex max-h-32 flex-wrap gap-1 overflow-y-auto">
          {graph.nodes.map((node) => (
            <button key={node.id} type="button" className="rounded border border-border px-1.5 font-mono text-xs hover:bg-muted" onClick={() => open(node.id)}>
              {node.label}
            </button>
          ))}
        </div>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={onClose}>
            {common('close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
