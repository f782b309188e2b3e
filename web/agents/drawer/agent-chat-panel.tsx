import { Compass, FileText, SquareKanban } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import type { PageContext } from '../../app/shell/page-context';
import { AgentTranscript } from './agent-transcript';
import { AGENT_TOOL_PRESENTATION, contextChipFor, suggestionKeysFor, type AgentTranscriptItem, type TranscriptPhase } from './transcript-model';

export interface AgentChatPanelProps {
  phase: TranscriptPhase;
  items: readonly AgentTranscriptItem[];
  errorMessage: string | null;
  disabled?: boolean;
  pageContext?: PageContext | null;
  composerAccessory?: ReactNode;
  beforeComposer?: ReactNode;
  onStart(text: string): void;
  onSendMessage(text: string): void;
  onInterrupt(): void;
}

function ContextChip({ context }: { context: PageContext | null }) {
  const t = useTranslations('Agent');
  const chip = contextChipFor(context);
  if (!chip) return null;
  const Icon = chip.icon === 'file-text' ? FileText : chip.icon === 'square-kanban' ? SquareKanban : Compass;
  const text =
    chip.key === 'contextDoc'
      ? t('contextDoc', { name: chip.name })
      : chip.key === 'contextIssue'
        ? t('contextIssue', { label: chip.label ?? t('contextIssueDefault') })
        : t('contextOther', { label: chip.label });
  return (
    <div data-slot="agent-context-chip" className="mb-1 flex min-w-0 items-center gap-1 text-[11px] text-muted-foreground" title={chip.tooltip ?? t('contextIssueDefault')}>
      <Icon className="size-3 shrink-0" aria-hidden />
      <span className="truncate">{text}</span>
    </div>
  );
}

/** The agent conversation with the suggestions and context chip of the page on display. */
export function AgentChatPanel({ pageContext = null, ...props }: AgentChatPanelProps) {
  return (
    <AgentTranscript
      namespace="Agent"
      suggestionKeys={suggestionKeysFor(pageContext)}
      toolPresentation={AGENT_TOOL_PRESENTATION}
      contextChip={<ContextChip context={pageContext} />}
      {...props}
    />
  );
}
