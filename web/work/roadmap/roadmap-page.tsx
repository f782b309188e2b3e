// "/roadmap": the current project's epics and milestones on a twelve-quarter timeline. Bars move
// and resize by dragging, epics reorder and issues change epic by drag and drop, dependencies are
// drawn from a bar's handle onto another row, and milestones slide along their row by whole days.
import { DndContext, useDroppable } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { ChevronRightIcon } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useCurrentProject } from '../../app/context/hooks';
import { errorMessage } from '../../app/desktop/bridge';
import { Link } from '../../app/router/nav-adapter';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { useToast } from '../../app/ui/toast';
import { useIssues, usePrefetchIssueDetail, useStatusOptions } from '../../app/work/issue-hooks';
import type { Issue } from '../../app/work/issues';
import {
  useAddEpicDependency,
  useAssignEpicItem,
  useEpicDependencies,
  useEpics,
  useMilestones,
  useRemoveEpicDependency,
  useRemoveEpicItem,
  useUpdateEpic,
  useUpdateMilestone,
  type Epic,
  type Milestone,
} from '../../app/work/planning';
import type { Project } from '../../app/work/records';
import type { LaneCommit, Lanes } from '../board/lanes';
import { sortByBacklogRank } from '../board/ranks';
import { useDragLanes, type TargetResolver } from '../board/use-drag-lanes';
import { useRerankIssues } from '../board/use-rerank';
import { EpicQuickAdd } from '../create/quick-add';
import { StatusIcon } from '../display/elements';
import { issueHref } from '../display/issue-row';
import { EpicMenu, NewEpicDialog } from '../epics/epic-dialogs';
import { MilestoneMenu, NewMilestoneDialog } from '../milestones/milestone-dialogs';
import {
  arrowPath,
  dependencyViolated,
  draggedDates,
  drawnDates,
  EDGE_PX,
  EPIC_ROW,
  epicOrderWrites,
  floorDay,
  ISSUE_ROW,
  LABEL_WIDTH,
  MILESTONE_ROW,
  roadmapWindow,
  rowAt,
  shortDay,
  todayScrollLeft,
  toWindowPercent,
  ZOOMS,
  type BarDragMode,
  type RoadmapWindow,
  type ZoomQuarters,
} from './rules';
import { useDragState, useHorizontalDrag, type HorizontalDrag } from './use-horizontal-drag';

const EPICS_LANE = 'epics';
const epicLane = (epicId: string) => `epic:${epicId}`;
const iso = (time: number) => new Date(time).toISOString();

export function RoadmapPage() {
  const project = useCurrentProject();
  return project ? <Roadmap project={project} /> : null;
}

function Roadmap({ project }: { project: Project }) {
  const t = useTranslations('Roadmap');
  const common = useTranslations('common');
  const toast = useToast();
  const window = useMemo(() => roadmapWindow(Date.now()), []);
  const span = window.endMs - window.startMs;
  const epics = useEpics();
  const milestones = useMilestones();
  const dependencies = useEpicDependencies();
  const issues = useIssues();
  const [zoom, setZoom] = useState<ZoomQuarters>(4);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [dialog, setDialog] = useState<'epic' | 'milestone' | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(1000);

  const projectEpics = useMemo(
    () => epics.filter((epic) => epic.projectId === project.id && !epic.archived).sort((a, b) => a.order - b.order),
    [epics, project.id],
  );
  const projectMilestones = useMemo(() => milestones.filter((milestone) => milestone.projectId === project.id), [milestones, project.id]);
  const inWindow = (time: string | null) => {
    const at = time ? Date.parse(time) : NaN;
    return !Number.isNaN(at) && at >= window.startMs && at < window.endMs;
  };
  const shownMilestones = projectMilestones.filter((milestone) => inWindow(milestone.dueOn));
  const unscheduled = projectMilestones.filter((milestone) => !inWindow(milestone.dueOn));
  const issuesById = useMemo(() => new Map(issues.map((issue) => [issue.issueId, issue])), [issues]);

  const timeline = Math.max(720, (12 / zoom) * visible);
  const barWidth = timeline - LABEL_WIDTH;
  const todayPercent = ((Date.now() - window.startMs) / span) * 100;
  const todayInside = todayPercent >= 0 && todayPercent <= 100;
  const empty = projectEpics.length === 0 && shownMilestones.length === 0;

  useLayoutEffect(() => {
    const node = scroller.current;
    if (!node) return;
    const measure = () => setVisible(node.clientWidth || 1000);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  const scrollToToday = useCallback(
    (behavior: ScrollBehavior) => {
      const node = scroller.current;
      if (node && todayInside) node.scrollTo({ left: todayScrollLeft(timeline, node.clientWidth, todayPercent), behavior });
    },
    [timeline, todayPercent, todayInside],
  );
  // At once when the timeline first shows and whenever the zoom changes.
  useLayoutEffect(() => {
    if (!empty) scrollToToday('auto');
  }, [zoom, empty]); // eslint-disable-line react-hooks/exhaustive-deps

  // Row tops in the rows area, for arrows and for finding the row under the pointer.
  const layout = useMemo(() => {
    let top = 0;
    const rows: Array<{ id: string; top: number }> = [];
    for (const epic of projectEpics) {
      rows.push({ id: epic.id, top });
      top += EPIC_ROW + (expanded.has(epic.id) ? (epic.issueIds.length + 1) * ISSUE_ROW : 0);
    }
    return { rows, height: top };
  }, [projectEpics, expanded]);

  const failed = useCallback((error: unknown) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'), [common, toast]);
  const toggle = useCallback((id: string) => setExpanded((current) => {
    const next = new Set(current);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  }), []);

  return (
    <div data-slot="roadmap-page" className="flex h-full min-h-0 flex-col">
      <header className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2">
        <h1 className="text-base font-semibold">{t('title')}</h1>
        <Button size="sm" variant="outline" title={t('todayTitle')} disabled={empty || !todayInside} onClick={() => scrollToToday('smooth')}>
          {t('today')}
        </Button>
        <div role="radiogroup" aria-label={t('zoom')} className="inline-flex rounded-md border border-border p-0.5">
          {ZOOMS.map((option) => (
            <button
              key={option.quarters}
              type="button"
              role="radio"
              aria-checked={zoom === option.quarters}
              onClick={() => setZoom(option.quarters)}
              className={cn('rounded px-2 py-0.5 text-xs font-medium', zoom === option.quarters ? 'bg-accent text-foreground' : 'text-muted-foreground')}
            >
              {option.label}
            </button>
          ))}
        </div>
        <span className="ml-auto flex gap-2">
          <Button size="sm" variant="outline" onClick={() => setDialog('milestone')}>{t('newMilestone')}</Button>
          <Button size="sm" onClick={() => setDialog('epic')}>{t('newEpic')}</Button>
        </span>
      </header>
      <div ref={scroller} data-slot="roadmap-scroller" className="relative min-h-0 flex-1 overflow-auto">
        {empty ? (
          <p data-slot="roadmap-empty" className="p-6 text-sm text-muted-foreground">{t('empty')}</p>
        ) : (
          <div style={{ width: timeline }} className="relative">
            <TimeScale window={window} width={barWidth} zoom={zoom} />
            <EpicRows
              project={project}
              epics={projectEpics}
              issuesById={issuesById}
              expanded={expanded}
              onToggle={toggle}
              window={window}
              barWidth={barWidth}
              layout={layout}
              dependencies={dependencies.filter((dependency) => dependency.projectId === project.id || !dependency.projectId)}
              onFailure={failed}
            />
            {shownMilestones.length > 0 && <MilestoneRow project={project} milestones={shownMilestones} window={window} barWidth={barWidth} onFailure={failed} />}
            {todayInside && (
              <div
                data-slot="roadmap-today"
                aria-hidden
                className="pointer-events-none absolute inset-y-0 w-px bg-primary/70"
                style={{ left: LABEL_WIDTH + (todayPercent / 100) * barWidth }}
              />
            )}
          </div>
        )}
        {unscheduled.length > 0 && (
          <section data-slot="unscheduled-milestones" className="sticky left-0 max-w-xl p-4">
            <h2 className="mb-1 text-sm font-semibold">{t('unscheduled')}</h2>
            {unscheduled.map((milestone) => (
              <div key={milestone.id} className="flex items-center gap-2 text-sm">
                <span className="flex-1 truncate">{milestone.title}</span>
                <MilestoneMenu milestone={milestone} project={project} />
              </div>
            ))}
          </section>
        )}
      </div>
      {dialog === 'epic' && <NewEpicDialog projectId={project.id} open onOpenChange={(open) => !open && setDialog(null)} />}
      {dialog === 'milestone' && <NewMilestoneDialog project={project} open onOpenChange={(open) => !open && setDialog(null)} />}
    </div>
  );
}

function TimeScale({ window, width, zoom }: { window: RoadmapWindow; width: number; zoom: ZoomQuarters }) {
  const locale = useLocale();
  const span = window.endMs - window.startMs;
  const x = (time: number) => ((time - window.startMs) / span) * width;
  const month = new Intl.DateTimeFormat(locale, { month: 'short', timeZone: 'UTC' });
  return (
    <div data-slot="roadmap-scale" className="sticky top-0 z-20 flex border-b border-border bg-background text-xs text-muted-foreground">
      <div className="sticky left-0 z-10 shrink-0 bg-background" style={{ width: LABEL_WIDTH }} />
      <div className="relative h-10" style={{ width }}>
        {window.quarters.map((quarter) => (
          <span key={quarter.startMs} data-slot="quarter" className="absolute top-1 border-l border-border pl-1 font-medium text-foreground" style={{ left: x(quarter.startMs) }}>
            {quarter.label}
          </span>
        ))}
        {window.months.map((time, index) =>
          zoom === 8 && index % 2 === 1 ? null : (
            <span key={time} className="absolute bottom-1 pl-1" style={{ left: x(time) }}>
              {month.format(time)}
            </span>
          ),
        )}
      </div>
    </div>
  );
}

interface BarDrag {
  epic: Epic;
  mode: BarDragMode | 'draw';
  /** For drawing: the x where the pointer went down, in the bar area. */
  originX: number;
}

function EpicRows({ project, epics, issuesById, expanded, onToggle, window, barWidth, layout, dependencies, onFailure }: {
  project: Project;
  epics: readonly Epic[];
  issuesById: ReadonlyMap<string, Issue>;
  expanded: ReadonlySet<string>;
  onToggle(id: string): void;
  window: RoadmapWindow;
  barWidth: number;
  layout: { rows: Array<{ id: string; top: number }>; height: number };
  dependencies: ReturnType<typeof useEpicDependencies>;
  onFailure(error: unknown): void;
}) {
  const t = useTranslations('Roadmap');
  const toast = useToast();
  const updateEpic = useUpdateEpic();
  const assign = useAssignEpicItem();
  const remove = useRemoveEpicItem();
  const addDependency = useAddEpicDependency();
  const removeDependency = useRemoveEpicDependency();
  const rerank = useRerankIssues();
  const span = window.endMs - window.startMs;
  const toMs = (dx: number) => (dx / barWidth) * span;
  const rowsArea = useRef<HTMLDivElement>(null);

  // ---- bar drags: move, resize, draw ----
  const barDrag = useHorizontalDrag<BarDrag>((drag, deltaX) => {
    const { epic } = drag;
    let next: { startMs: number; targetMs: number };
    if (drag.mode === 'draw') next = drawnDates(drag.originX, drag.originX + deltaX, barWidth, window);
    else next = draggedDates(drag.mode, Date.parse(epic.startIso!), Date.parse(epic.targetIso!), toMs(deltaX));
    const [startDate, targetDate] = [iso(next.startMs), iso(next.targetMs)];
    const changed = drag.mode === 'draw' || floorDay(Date.parse(epic.startIso!)) !== next.startMs || floorDay(Date.parse(epic.targetIso!)) !== next.targetMs;
    if (changed) updateEpic.mutate({ epicId: epic.id, startDate, targetDate }, { onError: onFailure });
  });

  // ---- drawing a dependency from a bar's handle ----
  const [linking, setLinking] = useState<{ from: Epic; x: number; y: number } | null>(null);
  useEffect(() => {
    if (!linking) return;
    const local = (event: PointerEvent) => {
      const box = rowsArea.current!.getBoundingClientRect();
      return { x: event.clientX - box.left - LABEL_WIDTH, y: event.clientY - box.top };
    };
    const move = (event: PointerEvent) => setLinking((current) => (current ? { ...current, ...local(event) } : current));
    const up = (event: PointerEvent) => {
      const from = linking.from;
      setLinking(null);
      const target = rowAt(local(event).y, layout.rows);
      if (!target || target === from.id) return;
      if (dependencies.some((d) => d.epicId === target && d.dependsOnEpicId === from.id)) return;
      addDependency.mutate(
        { epicId: target, dependsOnEpicId: from.id, projectId: project.id },
        { onError: (error) => (/conflict/.test(errorMessage(error)) ? toast(t('dependencyRejected'), 'error') : onFailure(error)) },
      );
    };
    const key = (event: KeyboardEvent) => event.key === 'Escape' && setLinking(null);
    globalThis.addEventListener('pointermove', move);
    globalThis.addEventListener('pointerup', up);
    globalThis.addEventListener('keydown', key);
    return () => {
      globalThis.removeEventListener('pointermove', move);
      globalThis.removeEventListener('pointerup', up);
      globalThis.removeEventListener('keydown', key);
    };
  }, [linking?.from.id]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- reordering epics and moving issues between epics ----
  const lanes = useMemo<Lanes>(() => {
    const entries: Record<string, string[]> = { [EPICS_LANE]: epics.map((epic) => epic.id) };
    for (const epic of epics) {
      const members = epic.issueIds.flatMap((id) => issuesById.get(id) ?? []);
      entries[epicLane(epic.id)] = sortByBacklogRank(members).map((issue) => issue.id);
    }
    return entries;
  }, [epics, issuesById]);
  const issueByRecordId = useMemo(() => new Map([...issuesById.values()].map((issue) => [issue.id, issue])), [issuesById]);
  const epicIds = useMemo(() => new Set(epics.map((epic) => epic.id)), [epics]);
  const laneIds = useMemo(() => [EPICS_LANE, ...epics.map((epic) => epicLane(epic.id))], [epics]);

  const resolveTarget = useCallback<TargetResolver>(
    (activeId, overId) => {
      const draggingEpic = epicIds.has(activeId);
      if (draggingEpic) return epicIds.has(overId) || overId === EPICS_LANE ? undefined : null;
      if (overId === EPICS_LANE) return null;
      if (epicIds.has(overId)) return epicLane(overId);
      return undefined;
    },
    [epicIds],
  );

  const onCommit = useCallback(
    (commit: LaneCommit) => {
      if (commit.toLane === EPICS_LANE) {
        const orderOf = (id: string) => epics.find((epic) => epic.id === id)?.order;
        for (const write of epicOrderWrites(commit.order, commit.id, orderOf)) updateEpic.mutate({ epicId: write.id, order: write.order }, { onError: onFailure });
        return;
      }
      const issue = issueByRecordId.get(commit.id);
      if (!issue?.issueId) return;
      const ordered = commit.order.flatMap((id) => issueByRecordId.get(id) ?? []);
      if (commit.fromLane !== commit.toLane) {
        const fromEpic = commit.fromLane.slice('epic:'.length);
        const toEpic = commit.toLane.slice('epic:'.length);
        Promise.all([
          remove.mutateAsync({ epicId: fromEpic, issueId: issue.issueId }),
          assign.mutateAsync({ epicId: toEpic, issueId: issue.issueId }),
        ]).then(() => rerank(ordered, commit.id, onFailure), onFailure);
      } else {
        rerank(ordered, commit.id, onFailure);
      }
    },
    [epics, issueByRecordId, updateEpic, remove, assign, rerank, onFailure],
  );
  const drag = useDragLanes(laneIds, lanes, onCommit, resolveTarget);
  const draggingEpicRow = !!drag.activeId && epicIds.has(drag.activeId);
  const { setNodeRef: epicsDrop } = useDroppable({ id: EPICS_LANE });
  // A new list each render would hand every sortable row a new context value.
  const epicOrder = useMemo(() => [...(drag.lanes[EPICS_LANE] ?? [])], [drag.lanes]);
  const issuesOfEpic = useMemo(
    () => new Map(epics.map((epic) => [epic.id, (drag.lanes[epicLane(epic.id)] ?? []).flatMap((id) => issueByRecordId.get(id) ?? [])])),
    [epics, drag.lanes, issueByRecordId],
  );
  // Stable handlers: rows skip their renders while one bar is dragged.
  const startBarDrag = barDrag.start;
  const onBarPointerDown = useCallback((event: ReactPointerEvent, epic: Epic, mode: BarDragMode) => startBarDrag(event, { epic, mode, originX: 0 }), [startBarDrag]);
  const onDrawPointerDown = useCallback((event: ReactPointerEvent, epic: Epic) => {
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    startBarDrag(event, { epic, mode: 'draw', originX: event.clientX - box.left });
  }, [startBarDrag]);
  const onHandlePointerDown = useCallback((event: ReactPointerEvent, epic: Epic) => {
    event.stopPropagation();
    if (event.button === 0) setLinking({ from: epic, x: 0, y: 0 });
  }, []);

  const epicById = new Map(epics.map((epic) => [epic.id, epic]));
  const barPixels = (epic: Epic) => {
    const place = toWindowPercent(epic.startIso, epic.targetIso, window);
    return place ? { left: (place.left / 100) * barWidth, right: ((place.left + place.width) / 100) * barWidth } : null;
  };
  const topOf = new Map(layout.rows.map((row) => [row.id, row.top]));

  return (
    <DndContext
      sensors={drag.sensors}
      collisionDetection={drag.collisionDetection}
      onDragStart={drag.onDragStart}
      onDragOver={drag.onDragOver}
      onDragEnd={drag.onDragEnd}
      onDragCancel={drag.onDragCancel}
    >
      <div ref={(node) => { rowsArea.current = node; epicsDrop(node); }} data-slot="roadmap-rows" className="relative">
        <SortableContext items={epicOrder} strategy={verticalListSortingStrategy}>
          {epicOrder.flatMap((id) => epicById.get(id) ?? []).map((epic) => {
            return (
              <EpicRowView
                key={epic.id}
                epic={epic}
                open={expanded.has(epic.id)}
                onToggle={onToggle}
                window={window}
                barWidth={barWidth}
                barDrag={barDrag}
                onBarPointerDown={onBarPointerDown}
                onDrawPointerDown={onDrawPointerDown}
                onHandlePointerDown={onHandlePointerDown}
                issues={issuesOfEpic.get(epic.id) ?? NO_ISSUES}
                acceptIssues={!draggingEpicRow}
              />
            );
          })}
        </SortableContext>
        {!draggingEpicRow && (
          <svg data-slot="roadmap-dependencies" className="pointer-events-none absolute top-0 overflow-visible" style={{ left: LABEL_WIDTH, width: barWidth, height: layout.height }}>
            <defs>
              <marker id="roadmap-arrow" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto">
                <path d="M0,0 L8,4 L0,8 z" className="fill-muted-foreground" />
              </marker>
              <marker id="roadmap-arrow-violated" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto">
                <path d="M0,0 L8,4 L0,8 z" className="fill-destructive" />
              </marker>
            </defs>
            {dependencies.map((dependency) => {
              const from = epicById.get(dependency.dependsOnEpicId);
              const to = epicById.get(dependency.epicId);
              const a = from && barPixels(from);
              const b = to && barPixels(to);
              if (!from || !to || !a || !b) return null;
              const violated = dependencyViolated(from.targetIso, to.startIso);
              const route = arrowPath(a.right, topOf.get(from.id)! + EPIC_ROW / 2, b.left, topOf.get(to.id)! + EPIC_ROW / 2);
              const label = t('removeDependency', { label: t('dependencyLabel', { to: to.name, from: from.name }) });
              return (
                <g key={dependency.id} data-slot="dependency" data-violated={violated || undefined}>
                  <path
                    d={route.d}
                    fill="none"
                    className={violated ? 'stroke-destructive' : 'stroke-muted-foreground'}
                    strokeWidth={1.5}
                    strokeDasharray={violated ? '4 3' : undefined}
                    markerEnd={`url(#${violated ? 'roadmap-arrow-violated' : 'roadmap-arrow'})`}
                  />
                  <foreignObject x={route.mid.x - 9} y={route.mid.y - 9} width={18} height={18} className="pointer-events-auto overflow-visible">
                    <button
                      type="button"
                      title={label}
                      aria-label={label}
                      onClick={() => removeDependency.mutate({ epicId: to.id, dependsOnEpicId: from.id }, { onError: onFailure })}
                      className="flex size-[18px] items-center justify-center rounded-full border border-border bg-background text-[10px] leading-none text-muted-foreground hover:text-destructive"
                    >
                      ✕
                    </button>
                  </foreignObject>
                </g>
              );
            })}
            {linking && (() => {
              const a = barPixels(linking.from);
              if (!a) return null;
              const targetRow = rowAt(linking.y, layout.rows);
              const highlight = targetRow && targetRow !== linking.from.id ? topOf.get(targetRow) : undefined;
              return (
                <g data-slot="dependency-draft">
                  {highlight !== undefined && <rect x={0} y={highlight} width={barWidth} height={EPIC_ROW} className="fill-primary/10" />}
                  <line x1={a.right} y1={topOf.get(linking.from.id)! + EPIC_ROW / 2} x2={linking.x} y2={linking.y} className="stroke-primary" strokeDasharray="4 3" strokeWidth={1.5} />
                </g>
              );
            })()}
          </svg>
        )}
      </div>
    </DndContext>
  );
}

const NO_ISSUES: Issue[] = [];

const EpicRowView = memo(function EpicRowView({ epic, open, onToggle, window, barWidth, barDrag, onBarPointerDown, onDrawPointerDown, onHandlePointerDown, issues, acceptIssues }: {
  epic: Epic;
  open: boolean;
  onToggle(id: string): void;
  window: RoadmapWindow;
  barWidth: number;
  barDrag: HorizontalDrag<BarDrag>;
  onBarPointerDown(event: ReactPointerEvent, epic: Epic, mode: BarDragMode): void;
  onDrawPointerDown(event: ReactPointerEvent, epic: Epic): void;
  onHandlePointerDown(event: ReactPointerEvent, epic: Epic): void;
  issues: Issue[];
  acceptIssues: boolean;
}) {
  // Only the row whose bar is dragged follows the pointer.
  const mine = useDragState(barDrag, (state) => (state?.payload.epic.id === epic.id ? state : null));
  const dragging = mine !== null;
  let previewStart = epic.startIso;
  let previewTarget = epic.targetIso;
  if (mine) {
    const span = window.endMs - window.startMs;
    const next = mine.payload.mode === 'draw'
      ? drawnDates(mine.payload.originX, mine.payload.originX + mine.deltaX, barWidth, window)
      : draggedDates(mine.payload.mode, Date.parse(epic.startIso!), Date.parse(epic.targetIso!), (mine.deltaX / barWidth) * span);
    previewStart = iso(next.startMs);
    previewTarget = iso(next.targetMs);
  }
  const place = toWindowPercent(previewStart, previewTarget, window);
  const dragLabel = previewStart && previewTarget ? `${shortDay(Date.parse(previewStart))} – ${shortDay(Date.parse(previewTarget))}` : '';
  const t = useTranslations('Roadmap');
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: epic.id });
  const { setNodeRef: issueDrop } = useDroppable({ id: epicLane(epic.id), disabled: !acceptIssues });
  const done = epic.issueCount === 0 ? 0 : Math.round((epic.doneCount / epic.issueCount) * 100);
  const scheduled = !!epic.startIso && !!epic.targetIso;
  const barMode = (event: ReactPointerEvent): BarDragMode => {
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const x = event.clientX - box.left;
    return x <= EDGE_PX ? 'start' : x >= box.width - EDGE_PX ? 'end' : 'move';
  };
  return (
    <div ref={setNodeRef} data-slot="epic-row" data-epic={epic.id} style={{ transform: CSS.Translate.toString(transform), transition }} className={cn(isDragging && 'opacity-50')}>
      <div className="flex border-b border-border/60" style={{ height: EPIC_ROW }}>
        <div
          ref={setActivatorNodeRef}
          {...attributes}
          {...listeners}
          data-slot="epic-label"
          className="sticky left-0 z-10 flex shrink-0 cursor-grab items-center gap-2 border-r border-border bg-background px-2"
          style={{ width: LABEL_WIDTH }}
        >
          <button type="button" aria-label={t('toggleIssues', { name: epic.name })} aria-expanded={open} onPointerDown={(event) => event.stopPropagation()} onClick={() => onToggle(epic.id)} className="rounded p-0.5 hover:bg-accent">
            <ChevronRightIcon className={cn('size-4 transition-transform', open && 'rotate-90')} />
          </button>
          <span className="size-2.5 shrink-0 rounded-sm" style={{ background: epic.color }} />
          <span className="min-w-0 flex-1">
            <span data-slot="epic-name" className="block truncate text-sm font-medium">{epic.name}</span>
            <span className="block text-xs text-muted-foreground">{t('issueCount', { done: epic.doneCount, count: epic.issueCount })}</span>
          </span>
          <span onPointerDown={(event) => event.stopPropagation()}>
            <EpicMenu epic={epic} />
          </span>
        </div>
        <div className="relative flex-1">
          {scheduled ? (
            place ? (
              <div
                data-slot="epic-bar"
                onPointerDown={(event) => onBarPointerDown(event, epic, barMode(event))}
                className="absolute top-3 flex h-8 cursor-grab items-center overflow-visible rounded-md border text-xs"
                style={{
                  left: `${place.left}%`,
                  width: `${place.width}%`,
                  background: dragging ? epic.color : `${epic.color}22`,
                  borderColor: dragging ? epic.color : `${epic.color}44`,
                }}
              >
                <span className="absolute inset-y-0 left-0 rounded-l-md" style={{ width: `${done}%`, background: `${epic.color}44` }} />
                <span className="relative truncate px-2">{epic.name}</span>
                <span className="absolute inset-y-0 left-0 w-2 cursor-ew-resize" />
                <span className="absolute inset-y-0 right-0 w-2 cursor-ew-resize" />
                <button
                  type="button"
                  data-slot="dependency-handle"
                  aria-label={t('drawDependency', { name: epic.name })}
                  title={t('drawDependency', { name: epic.name })}
                  onPointerDown={(event) => onHandlePointerDown(event, epic)}
                  className="absolute -right-1.5 top-1/2 size-3 -translate-y-1/2 rounded-full border border-background bg-primary"
                />
                {dragging && dragLabel && <span data-slot="bar-dates" className="absolute -top-5 left-0 whitespace-nowrap rounded bg-popover px-1 text-[11px]">{dragLabel}</span>}
              </div>
            ) : (
              <span className="absolute left-2 top-5 text-xs text-muted-foreground">{t('outsideRange')}</span>
            )
          ) : (
            <div data-slot="epic-draw" onPointerDown={(event) => onDrawPointerDown(event, epic)} className="absolute inset-0 flex cursor-crosshair items-center gap-1 px-2 text-xs text-muted-foreground">
              {dragging && place ? (
                <span className="absolute top-3 h-8 rounded-md border" style={{ left: `${place.left}%`, width: `${place.width}%`, background: `${epic.color}22`, borderColor: epic.color }} />
              ) : (
                <>
                  <span data-slot="epic-dates-missing">{epic.targetIso ? t('noStartDate') : epic.startIso ? t('noTargetDate') : t('noDates')}</span>
                  <span>{' — '}</span>
                  <span>{t('dragToSchedule')}</span>
                </>
              )}
            </div>
          )}
        </div>
      </div>
      {open && (
        <div ref={issueDrop} data-slot="epic-issues">
          <SortableContext items={issues.map((issue) => issue.id)} strategy={verticalListSortingStrategy}>
            {issues.map((issue) => <EpicIssueRow key={issue.id} issue={issue} />)}
          </SortableContext>
          <div className="sticky left-0" style={{ width: LABEL_WIDTH * 2 }}>
            <EpicQuickAdd epicId={epic.id} rowHeight={ISSUE_ROW} />
          </div>
        </div>
      )}
    </div>
  );
});

const EpicIssueRow = memo(function EpicIssueRow({ issue }: { issue: Issue }) {
  const statuses = useStatusOptions();
  const prefetch = usePrefetchIssueDetail(issue.issueId || undefined);
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: issue.id });
  const status = statuses.find((entry) => entry.key === issue.statusKey);
  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      data-slot="epic-issue"
      className={cn('flex items-center gap-2 border-b border-border/40 pl-8 text-sm', isDragging && 'opacity-40')}
      style={{ height: ISSUE_ROW, transform: CSS.Translate.toString(transform), transition }}
    >
      <span className="sticky left-8 flex min-w-0 items-center gap-2" style={{ maxWidth: LABEL_WIDTH * 2 }}>
        {status && <StatusIcon status={status} size={13} />}
        <Link href={issueHref(issue)} {...prefetch} className="truncate">{issue.title}</Link>
      </span>
    </div>
  );
});

function MilestoneRow({ project, milestones, window, barWidth, onFailure }: {
  project: Project;
  milestones: readonly Milestone[];
  window: RoadmapWindow;
  barWidth: number;
  onFailure(error: unknown): void;
}) {
  const t = useTranslations('Roadmap');
  const update = useUpdateMilestone();
  const span = window.endMs - window.startMs;
  const drag = useHorizontalDrag<Milestone>((milestone, deltaX) => {
    const due = Date.parse(milestone.dueOn!);
    const next = floorDay(due + (deltaX / barWidth) * span);
    if (next !== floorDay(due)) update.mutate({ milestoneId: milestone.id, dueOn: iso(next) }, { onError: onFailure });
  });
  const dragged = useDragState(drag, (state) => state);
  const x = (milestone: Milestone) => {
    let at = Date.parse(milestone.dueOn!);
    if (dragged?.payload.id === milestone.id) at = floorDay(at + (dragged.deltaX / barWidth) * span);
    return ((at - window.startMs) / span) * barWidth;
  };
  return (
    <div data-slot="milestone-row" className="flex border-b border-border/60" style={{ height: MILESTONE_ROW }}>
      <div className="sticky left-0 z-10 flex shrink-0 items-center border-r border-border bg-background px-3 text-sm font-medium" style={{ width: LABEL_WIDTH }}>
        {t('milestones')}
      </div>
      <div className="relative flex-1">
        {milestones.map((milestone) => (
          <div key={milestone.id} data-slot="milestone" className="absolute top-2 flex -translate-x-1/2 flex-col items-center" style={{ left: x(milestone) }}>
            <span
              role="img"
              aria-label={milestone.title}
              title={`${milestone.title} — ${shortDay(Date.parse(milestone.dueOn!))}`}
              onPointerDown={(event) => drag.start(event, milestone)}
              className={cn(
                'block size-3 rotate-45 cursor-ew-resize border-2 border-primary',
                milestone.state === 'closed' && 'bg-primary',
                milestone.isDraft && 'border-dashed',
              )}
            />
            <span className="mt-1 flex items-center gap-0.5 whitespace-nowrap text-[11px] text-muted-foreground">
              {milestone.title}
              <span className="scale-75"><MilestoneMenu milestone={milestone} project={project} /></span>
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}

