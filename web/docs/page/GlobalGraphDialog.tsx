// Every document of the project and the links between them, in a dialog;
// choosing a node opens its document.
import { useMemo } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../app/ui/dialog';
import { globalGraph } from '../links/graph';
import { DocGraphView } from '../links/graph-view';

export interface GlobalGraphDialogProps {
  docs: readonly { path: string; title: string; body: string }[];
  onOpenPath(path: string): void;
  onClose(): void;
}

export function GlobalGraphDialog({ docs, onOpenPath, onClose }: GlobalGraphDialogProps) {
  const t = useTranslations('Docs');
  const common = useTranslations('common');
  const graph = useMemo(() => globalGraph(docs, []), [docs]);
  const open = (id: string) => {
    onOpenPath(id);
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
