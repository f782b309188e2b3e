// The sprint planning lanes: the active sprint, the next sprint and "No sprint", with capacity
// against the velocity, dragging between and within lanes, and a "Move to" menu on every row.
import { DndContext, DragOverlay, useDroppable } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { GripVerticalIcon, MoreHorizontalIcon } from 'lucide-react';
import { memo, useCallback, useMemo, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Link } from '../../app/router/nav-adapter';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { PriorityIcon } from '../../app/ui/priority-icon';
import { useToast } from '../../app/ui/toast';
import { UserAvatar } from '../../app/ui/user-avatar';
import { useStatusOptions } from '../../app/work/issue-hooks';
import { useMoveIssueToSprint } from '../../app/work/issue-writes';
import { issueRef, violatesBacklogSprintRule, type Issue, type SprintSlot } from '../../app/work/issues';
import type { SprintSummary } from '../../app/work/sprints';
import { sortByBacklogRank } from '../board/ranks';
import { useDragLanes } from '../board/use-drag-lanes';
import { useRerankIssues } from '../board/use-rerank';
import type { LaneCommit, Lanes } from '../board/lanes';
import { QuickAddIssue } from '../create/quick-add';
import { useIssueDisplay } from '../display/display-context';
import { useRenderLimit } from '../list/render-limit';
import { issueHref } from '../display/issue-row';
import { capacityOf } from './rules';

const BACKLOG = 'backlog';

interface Lane {
  id: string;
  slot: SprintSlot;
  name: string;
  sprint: SprintSummary | null;
}

export interface SprintPlanningLanesProps {
  issues: readonly Issue[];
  activeSprint: SprintSummary | null;
  nextSprint: SprintSummary | null;
  velocity: number | null;
}

const movable = (issue: Issue) => !!issue.issueId && !issue.id.startsWith('optimistic:');

export function SprintPlanningLanes({ issues, activeSprint, nextSprint, velocity }: SprintPlanningLanesProps) {
  const t = useTranslations('Sprints');
  const common = useTranslations('common');
  const toast = useToast();
  const statuses = useStatusOptions();
  const { mutateAsync: move } = useMoveIssueToSprint();
  const rerank = useRerankIssues();

  const lanes = useMemo<Lane[]>(() => [
    ...(activeSprint ? [{ id: activeSprint.id, slot: 'active' as const, name: activeSprint.name, sprint: activeSprint }] : []),
    ...(nextSprint ? [{ id: nextSprint.id, slot: 'next' as const, name: nextSprint.name, sprint: nextSprint }] : []),
    { id: BACKLOG, slot: 'backlog', name: t('noSprint'), sprint: null },
  ], [activeSprint, nextSprint, t]);

  const { given, byId } = useMemo(() => {
    const laneOfSlot = new Map(lanes.map((lane) => [lane.slot, lane.id]));
    const items: Record<string, string[]> = Object.fromEntries(lanes.map((lane) => [lane.id, []]));
    const map = new Map<string, Issue>();
    for (const issue of sortByBacklogRank(issues)) {
      const lane = laneOfSlot.get(issue.sprint) ?? BACKLOG;
      map.set(issue.id, issue);
      items[lane]!.push(issue.id);
    }
    return { given: items as Lanes, byId: map };
  }, [issues, lanes]);

  const failed = useCallback((error: unknown) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'), [common, toast]);

  const moveTo = useCallback(
    (issue: Issue, target: Lane, order: readonly string[]) => {
      if (!movable(issue)) return;
      const from = lanes.find((lane) => lane.slot === issue.sprint) ?? lanes[lanes.length - 1]!;
      const ordered = order.flatMap((id) => {
        const entry = byId.get(id);
        return entry ? [id === issue.id ? { ...entry, sprint: target.slot } : entry] : [];
      });
      if (from.id === target.id) {
        rerank(ordered, issue.id, failed);
        return;
      }
      if (target.sprint && violatesBacklogSprintRule(issue.statusKey, target.slot, statuses)) {
        toast(common('backlogSprintConflict'), 'error');
        return;
      }
      const request = target.sprint
        ? move({ issueId: issue.issueId, slot: target.slot, targetSprintId: target.sprint.id, currentSprintId: from.sprint?.id ?? null })
        : move({ issueId: issue.issueId, slot: 'backlog', currentSprintId: from.sprint?.id ?? null });
      request.then(() => {
        toast(t('moved', { ref: issueRef(issue) || issue.title, lane: target.name }));
        rerank(ordered, issue.id, failed);
      }, failed);
    },
    [lanes, byId, statuses, move, rerank, failed, toast, common, t],
  );

  const onCommit = useCallback(
    (commit: LaneCommit) => {
      const issue = byId.get(commit.id);
      const target = lanes.find((lane) => lane.id === commit.toLane);
      if (issue && target) moveTo(issue, target, commit.order);
    },
    [byId, lanes, moveTo],
  );

  // One callback for every row's menu for the lanes' lifetime, so rows skip renders while dragging.
  const latest = useRef({ given, moveTo });
  latest.current = { given, moveTo };
  const moveToEnd = useCallback((issue: Issue, target: Lane) => {
    const { given: lanesNow, moveTo: move } = latest.current;
    move(issue, target, [...(lanesNow[target.id] ?? []).filter((id) => id !== issue.id), issue.id]);
  }, []);
  const othersOf = useMemo(() => new Map(lanes.map((lane) => [lane.id, lanes.filter((other) => other.id !== lane.id)])), [lanes]);

  const laneIds = useMemo(() => lanes.map((lane) => lane.id), [lanes]);
  const drag = useDragLanes(laneIds, given, onCommit);
  const dragged = drag.activeId ? byId.get(drag.activeId) : undefined;

  return (
    <div data-slot="planning-lanes" className="flex flex-col gap-2">
      <p className="text-xs text-muted-foreground">{t('planningHint')}</p>
      <DndContext
        sensors={drag.sensors}
        collisionDetection={drag.collisionDetection}
        onDragStart={drag.onDragStart}
        onDragOver={drag.onDragOver}
        onDragEnd={drag.onDragEnd}
        onDragCancel={drag.onDragCancel}
      >
        {lanes.map((lane) => (
          <PlanningLane
            key={lane.id}
            lane={lane}
            others={othersOf.get(lane.id)!}
            issues={(drag.lanes[lane.id] ?? []).flatMap((id) => byId.get(id) ?? [])}
            velocity={velocity}
            onMove={moveToEnd}
          />
        ))}
        <DragOverlay dropAnimation={null}>
          {dragged ? (
            <div className="rounded-md bg-background shadow-xl ring-2 ring-primary/40">
              <PlanningRowBody issue={dragged} />
            </div>
          ) : null}
        </DragOverlay>
      </DndContext>
    </div>
  );
}

function CapacityBar({ points, velocity }: { points: number; velocity: number | null }) {
  const t = useTranslations('Sprints');
  const capacity = capacityOf(points, velocity);
  const colour = capacity.state === 'over' ? 'bg-destructive' : capacity.state === 'warn' ? 'bg-warning' : 'bg-primary';
  return (
    <span data-slot="capacity" data-state={capacity.state ?? 'none'} className="flex items-center gap-2">
      <span className="h-1.5 w-24 overflow-hidden rounded-full bg-muted">
        {capacity.state && <span className={cn('block h-full', colour)} style={{ width: `${capacity.percent}%` }} />}
      </span>
      <span className={cn('text-xs tabular-nums', capacity.state === 'over' ? 'text-destructive' : 'text-muted-foreground')}>
        {capacity.velocity === null ? t('points', { points }) : t('capacity', { points, velocity: capacity.velocity })}
      </span>
    </span>
  );
}

function PlanningLane({ lane, others, issues, velocity, onMove }: { lane: Lane; others: Lane[]; issues: Issue[]; velocity: number | null; onMove(issue: Issue, target: Lane): void }) {
  const t = useTranslations('Sprints');
  const { setNodeRef } = useDroppable({ id: lane.id });
  // A long lane renders its rows in batches as it scrolls: every rendered row follows each pointer move.
  const { limit, sentinel } = useRenderLimit(issues.length);
  const shown = issues.length > limit ? issues.slice(0, limit) : issues;
  const ids = useMemo(() => shown.map((issue) => issue.id), [shown]);
  const points = issues.reduce((sum, issue) => sum + (issue.points ?? 0), 0);
  return (
    <section ref={setNodeRef} data-slot="planning-lane" data-lane={lane.slot} aria-label={lane.name} className="rounded-lg border border-border">
      <header className="flex items-center gap-3 border-b border-border px-3 py-2 text-sm">
        <span className="font-semibold">{lane.name}</span>
        <span data-slot="lane-count" className="text-muted-foreground">{issues.length}</span>
        <span className="text-xs text-muted-foreground">{t('points', { points })}</span>
        {lane.sprint && <span className="ml-auto"><CapacityBar points={points} velocity={velocity} /></span>}
      </header>
      <div className="flex min-h-12 flex-col">
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          {shown.map((issue) => (
            <PlanningRow key={issue.id} issue={issue} others={others} onMove={onMove} />
          ))}
        </SortableContext>
        {shown.length < issues.length && <div ref={sentinel} data-slot="more-rows" className="h-8 shrink-0" />}
        {issues.length === 0 && <p className="px-3 py-3 text-xs text-muted-foreground">{t('dragHere')}</p>}
        {lane.slot === 'backlog' && <div className="p-2"><QuickAddIssue statusKey="backlog" /></div>}
      </div>
    </section>
  );
}

const PlanningRowBody = memo(function PlanningRowBody({ issue, others, onMove }: { issue: Issue; others?: Lane[]; onMove?(issue: Issue, target: Lane): void }) {
  const t = useTranslations('Sprints');
  const display = useIssueDisplay();
  const statuses = useStatusOptions();
  // Only the moves that can succeed: an issue whose status is of the backlog category stays out of sprints.
  const targets = others?.filter((lane) => !(lane.sprint && violatesBacklogSprintRule(issue.statusKey, lane.slot, statuses)));
  return (
    <div className="flex items-center gap-2 px-2 py-1.5 text-sm">
      <GripVerticalIcon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
      <PriorityIcon priorityKey={issue.priorityKey} />
      <span className="w-12 shrink-0 font-mono text-xs text-muted-foreground">{issueRef(issue)}</span>
      {issue.isDraft ? (
        <Link href={issueHref(issue)} className="min-w-0 flex-1 truncate">{issue.title}</Link>
      ) : (
        <span className="min-w-0 flex-1 truncate">{issue.title}</span>
      )}
      {issue.points !== null && <span className="w-5 text-right text-xs tabular-nums text-muted-foreground">{issue.points}</span>}
      <UserAvatar user={display.member(issue)} size={20} />
      {targets && targets.length > 0 && onMove && (
        <DropdownMenu>
          <DropdownMenuTrigger aria-label={t('moveTo')} className="rounded p-1 text-muted-foreground hover:bg-accent" onPointerDown={(event) => event.stopPropagation()}>
            <MoreHorizontalIcon className="size-4" />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <div className="px-2 py-1 text-xs text-muted-foreground">{t('moveTo')}</div>
            {targets.map((lane) => (
              <DropdownMenuItem key={lane.id} onSelect={() => onMove(issue, lane)}>{lane.name}</DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
      )}
    </div>
  );
});

const PlanningRow = memo(function PlanningRow({ issue, others, onMove }: { issue: Issue; others: Lane[]; onMove(issue: Issue, target: Lane): void }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: issue.id });
  return (
    <div
      ref={setNodeRef}
      data-slot="planning-row"
      data-issue={issue.issueId}
      className={cn('touch-none border-b border-border/60 last:border-b-0', isDragging && 'opacity-40')}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      {...attributes}
      {...listeners}
    >
      <PlanningRowBody issue={issue} others={others} onMove={onMove} />
    </div>
  );
});
