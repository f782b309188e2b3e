// The box under a queue row that shows its automatic run: phase, plan, timeline, error and the
// first open permission question.
import { memo, useEffect, useRef } from 'react';
import { useTranslations } from 'use-intl';
import type { AgentPermissionRequest } from '../local-chat/chat-model';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { statusGlyph, type AutoRunPhase, type AutoRunState, type AutoRunTimelineItem } from './auto-run-model';

const PHASE_TEXT: Record<AutoRunPhase, string> = {
  idle: 'phaseStarting',
  starting: 'phaseStarting',
  authenticating: 'phaseAuthenticating',
  running: 'phaseRunning',
  done: 'phaseDone',
  stopped: 'phaseStopped',
  failed: 'phaseFailed',
};

const STOPPABLE: ReadonlySet<AutoRunPhase> = new Set(['starting', 'authenticating', 'running']);

export const REPO_CLONE_FORBIDDEN = 'repo_clone_forbidden';

function TimelineRow({ item }: { item: AutoRunTimelineItem }) {
  if (item.type !== 'tool_call') {
    return <div className={cn('whitespace-pre-wrap', item.type === 'thought' && 'italic text-muted-foreground')}>{item.text}</div>;
  }
  const where = item.locations[0];
  return (
    <div data-slot="auto-run-tool" className={cn(item.status === 'failed' && 'text-destructive')}>
      {`${statusGlyph(item.status)} ${item.title}${where !== undefined ? ` \u2014 ${where}` : ''}`}
    </div>
  );
}

/** A sealed block of the timeline; it renders again only when one of its items changed. */
const TimelineBlock = memo(function TimelineBlock({ items }: { items: readonly AutoRunTimelineItem[] }) {
  return (
    <>
      {items.map((item) => (
        <TimelineRow key={item.id} item={item} />
      ))}
    </>
  );
});

function PermissionQuestion({ requests, onRespond }: { requests: readonly AgentPermissionRequest[]; onRespond: (requestId: string, optionId: string) => void }) {
  const t = useTranslations('LocalAgentQueue');
  const [first] = requests;
  return (
    <div data-slot="auto-run-permission" className="flex flex-col gap-2 rounded border border-amber-500/40 bg-amber-500/10 p-2">
      <p className="text-sm">
        {t('permissionRequested', { title: first.title })}
        {requests.length > 1 && t('morePermissions', { count: requests.length - 1 })}
      </p>
      <div className="flex flex-wrap gap-2">
        {first.options.map((option) => (
          <Button
            key={option.optionId}
            type="button"
            size="sm"
            variant={option.kind.startsWith('reject') ? 'ghost' : option.kind === 'allow_always' ? 'outline' : 'default'}
            onClick={() => onRespond(first.id, option.optionId)}
          >
            {option.name}
          </Button>
        ))}
      </div>
    </div>
  );
}

export interface AutoRunViewProps {
  state: AutoRunState;
  onRespond(requestId: string, optionId: string): void;
  onStop(): void;
}

export function AutoRunView({ state, onRespond, onStop }: AutoRunViewProps) {
  const t = useTranslations('LocalAgentQueue');
  const scroller = useRef<HTMLDivElement>(null);
  const { timeline } = state;
  // Only a new item scrolls; text appended to the last one does not.
  useEffect(() => {
    const box = scroller.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [timeline.length]);

  return (
    <div data-slot="auto-run-view" data-phase={state.phase} className="flex flex-col gap-2 rounded-md border border-border bg-muted/30 p-3 text-sm">
      <div className="flex items-center justify-between gap-2">
        <span data-slot="auto-run-phase" className="font-medium">
          {t(PHASE_TEXT[state.phase])}
        </span>
        {STOPPABLE.has(state.phase) && (
          <Button type="button" size="sm" variant="outline" onClick={onStop}>
            {t('stop')}
          </Button>
        )}
      </div>
      {state.plan.length > 0 && (
        <ul data-slot="auto-run-plan" className="flex flex-col gap-0.5 text-xs">
          {state.plan.map((entry, index) => (
            <li key={index} className={cn(entry.status === 'completed' && 'text-muted-foreground line-through')}>
              {`${statusGlyph(entry.status)} ${entry.content}`}
            </li>
          ))}
        </ul>
      )}
      {timeline.length > 0 && (
        <div ref={scroller} data-slot="auto-run-timeline" className="max-h-40 overflow-y-auto rounded bg-background p-2 font-mono text-xs">
          {timeline.blocks.map((block, index) => (
            <TimelineBlock key={index} items={block} />
          ))}
          <TimelineBlock items={timeline.tail} />
        </div>
      )}
      {state.error !== null && (
        <p role="alert" className="text-destructive">
          {state.error === REPO_CLONE_FORBIDDEN ? t('repoCloneForbidden') : state.error}
        </p>
      )}
      {state.phase === 'failed' && state.stopReason !== null && <p className="text-destructive">{t('stopReason', { reason: state.stopReason })}</p>}
      {state.pendingPermissions.length > 0 && <PermissionQuestion requests={state.pendingPermissions} onRespond={onRespond} />}
    </div>
  );
}
