import { ArrowUp, ChevronRight, CircleStop, Sparkles } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { MessageBody } from '../../app/chat/message-body';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { MarkdownTextarea } from '../../app/ui/markdown-textarea';
import { AgentMarkdown } from './agent-markdown';
import { toolIcon } from './tool-icons';
import {
  busyLineKind,
  countTools,
  groupItems,
  isBusyPhase,
  isLivePhase,
  splitActionGroup,
  toolLabelSource,
  visibleItems,
  type AgentTranscriptItem,
  type ToolPresentation,
  type TranscriptGroup,
  type TranscriptPhase,
} from './transcript-model';

export interface AgentTranscriptProps {
  namespace: string;
  phase: TranscriptPhase;
  items: readonly AgentTranscriptItem[];
  errorMessage: string | null;
  disabled?: boolean;
  suggestionKeys: readonly string[];
  toolPresentation: Readonly<Record<string, ToolPresentation>>;
  contextChip?: ReactNode;
  composerAccessory?: ReactNode;
  beforeComposer?: ReactNode;
  onStart(text: string): void;
  onSendMessage(text: string): void;
  onInterrupt(): void;
}

type Translate = ReturnType<typeof useTranslations>;

function useToolLabel(t: Translate, presentation: Readonly<Record<string, ToolPresentation>>) {
  return (toolName: string | undefined) => {
    const source = toolLabelSource(toolName, presentation);
    if (source.kind === 'key') return t(source.key);
    if (source.kind === 'working') return t('toolWorking');
    return source.name;
  };
}

function ActionLine({ action, label, presentation, live }: { action: AgentTranscriptItem; label: string; presentation: Readonly<Record<string, ToolPresentation>>; live: boolean }) {
  const Icon = toolIcon(action.toolName && Object.hasOwn(presentation, action.toolName) ? presentation[action.toolName].icon : undefined);
  return (
    <div data-slot="agent-action" data-live={live || undefined} className={cn('flex min-w-0 items-center gap-1.5 text-xs', live ? 'text-foreground' : 'text-muted-foreground')}>
      <Icon className="size-3.5 shrink-0" aria-hidden />
      <span className="shrink-0">{label}</span>
      {action.detail && (
        <span className="min-w-0 truncate font-mono text-[11px]" title={action.detail}>
          {action.detail}
        </span>
      )}
    </div>
  );
}

const ActionGroup = memo(function ActionGroup({
  actions,
  trailing,
  busy,
  presentation,
  namespace,
}: {
  actions: AgentTranscriptItem[];
  trailing: boolean;
  busy: boolean;
  presentation: Readonly<Record<string, ToolPresentation>>;
  namespace: string;
}) {
  const t = useTranslations(namespace);
  const labelOf = useToolLabel(t, presentation);
  const { settled, live } = splitActionGroup(actions, trailing, busy);
  const summary = countTools(settled)
    .map(({ toolName, count }) => t('toolCount', { label: labelOf(toolName), count }))
    .join(' · ');
  return (
    <div data-slot="agent-action-group" className="flex flex-col gap-1">
      {settled.length > 0 && (
        <details className="group text-xs text-muted-foreground">
          <summary className="flex cursor-pointer list-none items-center gap-1 [&::-webkit-details-marker]:hidden">
            <ChevronRight className="size-3.5 transition-transform group-open:rotate-90" aria-hidden />
            <span data-slot="agent-action-summary">{summary}</span>
          </summary>
          <div className="mt-1 flex flex-col gap-1 pl-4">
            {settled.map((action, index) => (
              <ActionLine key={action.id ?? index} action={action} label={labelOf(action.toolName)} presentation={presentation} live={false} />
            ))}
          </div>
        </details>
      )}
      {live && <ActionLine action={live} label={labelOf(live.toolName)} presentation={presentation} live />}
    </div>
  );
}, (before, after) =>
  before.trailing === after.trailing &&
  before.busy === after.busy &&
  before.presentation === after.presentation &&
  before.namespace === after.namespace &&
  before.actions.length === after.actions.length &&
  before.actions.every((action, index) => action === after.actions[index]));

/** One entry that is not an action; memoised so a new entry renders only itself. */
const TranscriptEntry = memo(function TranscriptEntry({ item }: { item: AgentTranscriptItem }) {
  if (item.kind === 'user') {
    return (
      <div data-slot="agent-user" className="ml-auto w-fit max-w-[85%] rounded-lg bg-secondary px-3 py-2">
        <MessageBody body={item.text ?? ''} />
      </div>
    );
  }
  if (item.kind === 'elicitation') {
    return <p data-slot="agent-elicitation" className="whitespace-pre-wrap border-l-2 border-amber-500 pl-2 text-sm">{item.text}</p>;
  }
  if (item.kind === 'error') {
    return <p data-slot="agent-error" className="whitespace-pre-wrap text-sm text-destructive">{item.text}</p>;
  }
  return (
    <div data-slot="agent-response">
      <AgentMarkdown body={item.text ?? ''} />
    </div>
  );
});

const BLOCK_SIZE = 50;

/** The groups in fixed blocks, so that a new entry re-renders only the last block. */
function blocksOf(groups: TranscriptGroup[]): Array<{ start: number; groups: TranscriptGroup[] }> {
  const blocks = [];
  for (let start = 0; start < groups.length; start += BLOCK_SIZE) blocks.push({ start, groups: groups.slice(start, start + BLOCK_SIZE) });
  return blocks;
}

const sameGroup = (a: TranscriptGroup, b: TranscriptGroup) =>
  a.type === 'item'
    ? b.type === 'item' && a.item === b.item
    : b.type === 'actions' && a.actions.length === b.actions.length && a.actions.every((action, i) => action === b.actions[i]);

interface GroupBlockProps {
  groups: TranscriptGroup[];
  /** Whether this block holds the conversation's last group. */
  trailing: boolean;
  busy: boolean;
  presentation: Readonly<Record<string, ToolPresentation>>;
  namespace: string;
}

const GroupBlock = memo(
  function GroupBlock({ groups, trailing, busy, presentation, namespace }: GroupBlockProps) {
    return (
      <div data-slot="agent-block" className="space-y-3 [contain-intrinsic-size:auto_2000px] [content-visibility:auto]">
        {groups.map((group, index) => (
      <div key={group.type === 'actions' ? (group.actions[0].id ?? `g${group.index}`) : (group.item.id ?? `i${group.index}`)}>
        {group.type === 'actions' ? (
          <ActionGroup
            actions={group.actions}
            trailing={trailing && index === groups.length - 1}
            busy={busy}
            presentation={presentation}
            namespace={namespace}
          />
        ) : (
          <TranscriptEntry item={group.item} />
        )}
      </div>
        ))}
      </div>
    );
  },
  (before, after) =>
    before.trailing === after.trailing &&
    before.busy === after.busy &&
    before.presentation === after.presentation &&
    before.namespace === after.namespace &&
    before.groups.length === after.groups.length &&
    before.groups.every((group, i) => sameGroup(group, after.groups[i])),
);

function useBusySeconds(busy: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!busy) return;
    const started = Date.now();
    setSeconds(0);
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => {
      clearInterval(timer);
      setSeconds(0);
    };
  }, [busy]);
  return seconds;
}

const isComposingKey = (event: KeyboardEvent<HTMLTextAreaElement>) => event.nativeEvent.isComposing || event.keyCode === 229;

/** The conversation view shared by the managed and the local agent chats. */
export function AgentTranscript({
  namespace,
  phase,
  items,
  errorMessage,
  disabled = false,
  suggestionKeys,
  toolPresentation,
  contextChip,
  composerAccessory,
  beforeComposer,
  onStart,
  onSendMessage,
  onInterrupt,
}: AgentTranscriptProps) {
  const t = useTranslations(namespace);
  const [draft, setDraft] = useState('');
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const live = isLivePhase(phase);
  const busy = isBusyPhase(phase);
  const seconds = useBusySeconds(busy);
  const groups = useMemo(() => groupItems(visibleItems(items)), [items]);
  const empty = groups.length === 0 && !live && !errorMessage;

  useEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [items]);

  const submit = () => {
    const text = draft.trim();
    if (!text || disabled) return;
    if (live) onSendMessage(text);
    else onStart(text);
    setDraft('');
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || isComposingKey(event)) return;
    event.preventDefault();
    submit();
  };
  const badge = phase === 'starting' ? 'phaseStarting' : phase === 'running' ? 'phaseRunning' : phase === 'done' ? 'phaseDone' : phase === 'error' ? 'phaseError' : null;

  return (
    <div data-slot="agent-transcript" className="flex h-full min-h-0 flex-col">
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">
        <Sparkles className="size-4 text-primary" aria-hidden />
        <span className="text-sm font-medium">{t('title')}</span>
        {badge && (
          <span data-slot="agent-phase" className={cn('flex items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-[11px]', phase === 'error' && 'text-destructive')}>
            {busy && <span className="size-1.5 animate-pulse rounded-full bg-primary" aria-hidden />}
            {t(badge)}
          </span>
        )}
        {live && (
          <Button type="button" variant="ghost" size="sm" className="ml-auto h-7" onClick={onInterrupt} aria-label={t('stop')} title={t('stop')}>
            <CircleStop aria-hidden />
          </Button>
        )}
      </div>
      {empty ? (
        <div data-slot="agent-empty" className="flex min-h-0 flex-1 flex-col items-center gap-3 overflow-y-auto p-4 text-center">
          <Sparkles className="mt-6 size-6 text-primary" aria-hidden />
          <p className="text-sm font-medium">{t('emptyTitle')}</p>
          <p className="text-xs text-muted-foreground">{t('emptyBody')}</p>
          <div className="flex w-full flex-col gap-2">
            {suggestionKeys.map((key) => (
              <Button
                key={key}
                type="button"
                variant="outline"
                size="sm"
                disabled={disabled}
                className="h-auto whitespace-normal py-2 text-left text-xs"
                onClick={() => {
                  setDraft(t(key));
                  textareaRef.current?.focus();
                }}
              >
                {t(key)}
              </Button>
            ))}
          </div>
        </div>
      ) : (
        <div ref={listRef} data-slot="agent-list" className="min-h-0 flex-1 space-y-3 overflow-y-auto p-3">
          {blocksOf(groups).map((block, blockIndex, blocks) => (
            <GroupBlock
              key={block.start}
              groups={block.groups}
              trailing={blockIndex === blocks.length - 1}
              busy={busy && blockIndex === blocks.length - 1}
              presentation={toolPresentation}
              namespace={namespace}
            />
          ))}
          {busy && (
            <p data-slot="agent-busy" className="animate-pulse text-xs text-muted-foreground">
              {t(busyLineKind(items), { seconds })}
            </p>
          )}
          {errorMessage && (
            <div data-slot="agent-error-message" role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs text-destructive">
              {errorMessage}
            </div>
          )}
        </div>
      )}
      {beforeComposer}
      <form onSubmit={onSubmit} className="shrink-0 border-t border-border p-2">
        {contextChip}
        <MarkdownTextarea
          ref={textareaRef}
          rows={3}
          aria-label={t('title')}
          placeholder={live ? t('placeholderLive') : t('placeholderIdle')}
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          disabled={disabled}
          renderPreview={(text) => <MessageBody body={text} />}
        />
        <div className="mt-1 flex items-center gap-2">
          <div className="min-w-0 flex-1 text-[11px] text-muted-foreground">{composerAccessory ?? t('composerHint')}</div>
          <Button type="submit" size="icon" className="size-7" disabled={disabled || draft.trim() === ''} aria-label={t('send')} title={t('send')}>
            <ArrowUp aria-hidden />
          </Button>
        </div>
      </form>
    </div>
  );
}
