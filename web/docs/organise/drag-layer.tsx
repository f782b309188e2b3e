import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import { FileIcon, FolderIcon } from 'lucide-react';
import { createContext, useContext, useState, type ReactNode } from 'react';
import { cn } from '../../app/ui/cn';
import type { TreeNodeRef } from './moves';

// Dragging tree rows onto folders (or onto the tree itself, the top level).

export const ROOT_DROP_ID = '__docs-root__';
export const folderDropId = (rel: string) => `folderdrop:${rel}`;
export const dragId = (node: TreeNodeRef) => `drag:${node.kind}:${node.path}`;

export interface DraggedNode extends TreeNodeRef {
  name: string;
}

/** The folder a drop target stands for ("" for the top level), or null for other ids. */
export function dropTargetRel(id: UniqueIdentifier | null | undefined): string | null {
  if (id === ROOT_DROP_ID) return '';
  if (typeof id === 'string' && id.startsWith('folderdrop:')) return id.slice('folderdrop:'.length);
  return null;
}

/** The targets under the pointer: the first that is not the whole tree wins, else the whole tree. */
export const treeCollisions: CollisionDetection = (args) => {
  const hits = pointerWithin(args);
  const folder = hits.find((hit) => hit.id !== ROOT_DROP_ID);
  if (folder) return [folder];
  return hits.filter((hit) => hit.id === ROOT_DROP_ID);
};

interface DragState {
  dragged: DraggedNode | null;
  /** The folder the pointer is over where a drop is allowed; null for none. */
  dropFolder: string | null;
}

const DragContext = createContext<DragState>({ dragged: null, dropFolder: null });

export function DocTreeDndProvider({
  onMove,
  canDrop,
  children,
}: {
  onMove(node: DraggedNode, targetRel: string): void;
  canDrop(node: DraggedNode, targetRel: string): boolean;
  children: ReactNode;
}) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const [state, setState] = useState<DragState>({ dragged: null, dropFolder: null });
  const clear = () => setState({ dragged: null, dropFolder: null });
  const nodeOf = (data: unknown) => ((data as { node?: DraggedNode } | undefined)?.node ?? null);

  const onDragStart = (event: DragStartEvent) => setState({ dragged: nodeOf(event.active.data.current), dropFolder: null });
  const onDragOver = (event: DragOverEvent) => {
    const node = nodeOf(event.active.data.current);
    const rel = dropTargetRel(event.over?.id);
    setState({ dragged: node, dropFolder: node && rel !== null && canDrop(node, rel) ? rel : null });
  };
  const onDragEnd = (event: DragEndEvent) => {
    const node = nodeOf(event.active.data.current);
    const rel = dropTargetRel(event.over?.id);
    clear();
    if (node && rel !== null) onMove(node, rel);
  };

  return (
    <DndContext sensors={sensors} collisionDetection={treeCollisions} onDragStart={onDragStart} onDragOver={onDragOver} onDragEnd={onDragEnd} onDragCancel={clear}>
      <DragContext.Provider value={state}>{children}</DragContext.Provider>
      <DragOverlay dropAnimation={null}>
        {state.dragged && (
          <div className="flex max-w-[180px] items-center gap-1.5 rounded-md border border-border bg-popover px-2 py-1 text-xs shadow-md">
            {state.dragged.kind === 'folder' ? <FolderIcon className="size-3.5 shrink-0" aria-hidden /> : <FileIcon className="size-3.5 shrink-0" aria-hidden />}
            <span className="truncate">{state.dragged.name}</span>
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}

export function DocTreeRootDropZone({ children }: { children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: ROOT_DROP_ID });
  const { dropFolder } = useContext(DragContext);
  return (
    <div ref={setNodeRef} data-slot="doc-tree-root-drop" className={cn('min-h-full rounded-md', isOver && dropFolder === '' && 'outline-1 outline-dashed outline-primary')}>
      {children}
    </div>
  );
}

/** Whether a row lies in the drop folder (the folder's own row or any row below it). */
export const insideFolder = (rowPath: string, folder: string | null) => folder !== null && folder !== '' && (rowPath === folder || rowPath.startsWith(`${folder}/`));

export function DocTreeDraggableRow({ node, children }: { node: DraggedNode; children: ReactNode }) {
  // Only folders take drops: a file row registers no drop target at all.
  return node.kind === 'folder' ? <DraggableFolderRow node={node}>{children}</DraggableFolderRow> : <DraggableRow node={node} dropRef={null}>{children}</DraggableRow>;
}

function DraggableFolderRow({ node, children }: { node: DraggedNode; children: ReactNode }) {
  const drop = useDroppable({ id: folderDropId(node.path), data: { node } });
  return (
    <DraggableRow node={node} dropRef={drop.setNodeRef}>
      {children}
    </DraggableRow>
  );
}

function DraggableRow({ node, dropRef, children }: { node: DraggedNode; dropRef: ((element: HTMLElement | null) => void) | null; children: ReactNode }) {
  const drag = useDraggable({ id: dragId(node), data: { node } });
  const { dragged, dropFolder } = useContext(DragContext);
  const isDragged = dragged !== null && dragged.path === node.path && dragged.kind === node.kind;
  const setRef = (element: HTMLElement | null) => {
    drag.setNodeRef(element);
    dropRef?.(element);
  };
  return (
    <div
      ref={setRef}
      // Only the pointer drags rows: the row's own button stays the one control a keyboard or a
      // screen reader meets, so the wrapper takes none of the keyboard-drag attributes.
      {...drag.listeners}
      data-slot="doc-tree-row"
      className={cn(
        isDragged && 'opacity-40',
        insideFolder(node.path, dropFolder) && 'bg-primary/10',
        node.kind === 'folder' && dropFolder === node.path && 'outline-1 outline-dashed outline-primary',
      )}
    >
      {children}
    </div>
  );
}

/** For callers that render the rows: the node being dragged and the current drop folder. */
export function useTreeDragState(): DragState {
  return useContext(DragContext);
}

