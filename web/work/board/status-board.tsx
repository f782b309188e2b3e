// Columns of issue cards, one per status, with dragging between and within them.
import { DndContext, DragOverlay, useDroppable } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useIsMutating } from '@tanstack/react-query';
import { memo, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { cn } from '../../app/ui/cn';
import { useToast } from '../../app/ui/toast';
import { useSetIssueStatus } from '../../app/work/issue-writes';
import { violatesBacklogSprintRule, type Issue, type StatusOption } from '../../app/work/issues';
import { QuickAddIssue } from '../create/quick-add';
import { StatusIcon } from '../display/elements';
import { IssueCard } from '../display/issue-row';
import type { LaneCommit, Lanes } from './lanes';
import { sortByBacklogRank } from './ranks';
import { useDragLanes } from './use-drag-lanes';
import { useRerankIssues } from './use-rerank';
import { useRenderLimit } from '../list/render-limit';

const SHIFT_TRANSITION = { duration: 200, easing: 'cubic-bezier(0.2, 0, 0, 1)' };

const SortableCard = memo(function SortableCard({ issue }: { issue: Issue }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging, isSorting } = useSortable({ id: issue.id, transition: SHIFT_TRANSITION });
  return (
    <div
      ref={setNodeRef}
      data-slot="board-card"
      data-dragging={isDragging || undefined}
      className={cn('touch-none', isDragging && 'rounded-md opacity-40 outline-dashed outline-2 outline-border-strong')}
      style={{ transform: CSS.Translate.toString(transform), transition: isSorting ? transition : undefined }}
      {...attributes}
      {...listeners}
    >
      <IssueCard issue={issue} />
    </div>
  );
});

function Column({ status, issues, quickAdd }: { status: StatusOption; issues: readonly Issue[]; quickAdd: boolean }) {
  const { setNodeRef } = useDroppable({ id: status.key });
  // A long column renders its cards in batches as it scrolls: every rendered card follows each pointer move.
  const { limit, sentinel } = useRenderLimit(issues.length);
  const shown = issues.length > limit ? issues.slice(0, limit) : issues;
  const ids = useMemo(() => shown.map((issue) => issue.id), [shown]);
  return (
    <section
      ref={setNodeRef}
      data-slot="board-column"
      data-status={status.key}
      aria-label={status.name}
      className="flex w-[85vw] shrink-0 snap-start flex-col rounded-lg bg-muted/40 md:w-[18rem]"
    >
      <header className="flex items-center gap-2 px-3 py-2 text-sm font-semibold">
        <StatusIcon status={status} size={14} />
        <span>{status.name}</span>
        <span data-slot="column-count" className="font-normal text-muted-foreground">
          {issues.length}
        </span>
      </header>
      <div className="flex min-h-16 flex-1 flex-col gap-2 overflow-y-auto px-2 pb-2">
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          {shown.map((issue) => (
            <SortableCard key={issue.id} issue={issue} />
          ))}
        </SortableContext>
        {shown.length < issues.length && <div ref={sentinel} data-slot="more-cards" className="h-8 shrink-0" />}
        {quickAdd && <QuickAddIssue statusKey={status.key} />}
      </div>
    </section>
  );
}

export interface StatusBoardProps {
  issues: readonly Issue[];
  statuses: readonly StatusOption[];
  quickAdd?: boolean;
  emptyState?: ReactNode;
}

function lanesOf(issues: readonly Issue[], statuses: readonly StatusOption[]): { lanes: Lanes; byId: Map<string, Issue> } {
  const lanes: Record<string, string[]> = Object.fromEntries(statuses.map((status) => [status.key, []]));
  const byId = new Map<string, Issue>();
  for (const issue of sortByBacklogRank(issues)) {
    byId.set(issue.id, issue);
    lanes[issue.statusKey]?.push(issue.id);
  }
  return { lanes, byId };
}

const sameOrder = (a: readonly string[] | undefined, b: readonly string[]) => !!a && a.length === b.length && a.every((id, index) => b[index] === id);

export function StatusBoard({ issues, statuses, quickAdd = false, emptyState }: StatusBoardProps) {
  const common = useTranslations('common');
  const toast = useToast();
  const { mutateAsync: setStatus } = useSetIssueStatus();
  const rerank = useRerankIssues();
  const writing = useIsMutating({ mutationKey: ['issue-write'] }) + useIsMutating({ mutationKey: ['draft-write'] });
  const { lanes: given, byId } = useMemo(() => lanesOf(issues, statuses), [issues, statuses]);
  // A committed move is shown as dropped until the cache holds it or the writes have settled.
  const [pending, setPending] = useState<{ commit: LaneCommit; sawWrites: boolean } | null>(null);

  useEffect(() => {
    if (!pending) return;
    if (sameOrder(given[pending.commit.toLane], pending.commit.order) || (pending.sawWrites && writing === 0)) setPending(null);
    else if (!pending.sawWrites && writing > 0) setPending({ ...pending, sawWrites: true });
  }, [given, pending, writing]);

  const shown = useMemo<Lanes>(() => {
    if (!pending) return given;
    const { id, toLane, order } = pending.commit;
    const next: Record<string, readonly string[]> = {};
    for (const [lane, ids] of Object.entries(given)) next[lane] = lane === toLane ? order.filter((entry) => byId.has(entry)) : ids.filter((entry) => entry !== id);
    return next;
  }, [given, pending, byId]);

  const failed = useCallback(
    (error: unknown) => {
      setPending(null);
      toast(common('actionFailed', { message: errorMessage(error) }), 'error');
    },
    [common, toast],
  );

  const onCommit = useCallback(
    (commit: LaneCommit) => {
      const moved = byId.get(commit.id);
      if (!moved) return;
      if (commit.fromLane !== commit.toLane && violatesBacklogSprintRule(commit.toLane, moved.sprint, statuses)) {
        toast(common('backlogSprintConflict'), 'error');
        return;
      }
      setPending({ commit, sawWrites: false });
      const ordered = commit.order.flatMap((id) => {
        const issue = byId.get(id);
        if (!issue) return [];
        return [id === commit.id ? { ...issue, statusKey: commit.toLane } : issue];
      });
      const statusChange = moved.issueId && commit.fromLane !== commit.toLane ? setStatus({ issueId: moved.issueId, statusKey: commit.toLane }) : Promise.resolve();
      statusChange.then(() => rerank(ordered, commit.id, failed), failed);
    },
    [byId, statuses, toast, common, setStatus, rerank, failed],
  );

  const laneIds = useMemo(() => statuses.map((status) => status.key), [statuses]);
  const drag = useDragLanes(laneIds, shown, onCommit);
  const active = drag.activeId ? byId.get(drag.activeId) : undefined;

  if (!quickAdd && issues.length === 0 && emptyState) return <>{emptyState}</>;
  return (
    <DndContext
      sensors={drag.sensors}
      collisionDetection={drag.collisionDetection}
      onDragStart={drag.onDragStart}
      onDragOver={drag.onDragOver}
      onDragEnd={drag.onDragEnd}
      onDragCancel={drag.onDragCancel}
    >
      <div data-slot="status-board" className="flex h-full min-h-0 snap-x snap-mandatory gap-3 overflow-x-auto p-3 md:snap-none">
        {statuses.map((status) => (
          <Column
            key={status.key}
            status={status}
            quickAdd={quickAdd}
            issues={(drag.lanes[status.key] ?? []).flatMap((id) => {
              const issue = byId.get(id);
              return issue ? [issue] : [];
            })}
          />
        ))}
      </div>
      <DragOverlay dropAnimation={null}>
        {active ? (
          <div data-slot="drag-ghost" className="rotate-1 rounded-md shadow-xl ring-2 ring-primary/40">
            <IssueCard issue={active} />
          </div>
        ) : null}
      </DragOverlay>
    </DndContext>
  );
}
