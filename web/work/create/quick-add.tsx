// Inline adders that create drafts from a title alone, so that many can be typed in a row.
import { PlusIcon } from 'lucide-react';
import { useRef, useState, type KeyboardEvent } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { errorMessage } from '../../app/desktop/bridge';
import { cn } from '../../app/ui/cn';
import { Input } from '../../app/ui/inputs';
import { useToast } from '../../app/ui/toast';
import { useCreateDraft } from '../../app/work/issue-writes';
import { optimisticDraft } from '../../app/work/issues';
import { useAssignEpicItem } from '../../app/work/planning';

/** The row id in a create answer: `issueId`, or the returned issue's id. */
export function createdIssueId(answer: unknown): string | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { issueId, issue } = answer as { issueId?: unknown; issue?: { id?: unknown } };
  if (typeof issueId === 'string') return issueId;
  return issue && typeof issue.id === 'string' ? issue.id : null;
}

interface AdderProps {
  statusKey: string;
  onCreated?(issueId: string): void;
  closeOnBlurWhenBlank?: boolean;
  className?: string;
  style?: React.CSSProperties;
}

function DraftAdder({ statusKey, onCreated, closeOnBlurWhenBlank = false, className, style }: AdderProps) {
  const t = useTranslations('QuickAdd');
  const common = useTranslations('common');
  const toast = useToast();
  const projectId = useCurrentProjectId();
  const create = useCreateDraft();
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // Optimistic drafts made in one millisecond still need distinct ids.
  const serial = useRef(0);
  if (!projectId) return null;

  const close = () => {
    setTitle('');
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    const trimmed = title.trim();
    if (!trimmed) return;
    const optimistic = optimisticDraft({ projectId, title: trimmed, statusKey, priorityKey: 'medium' }, Date.now() + serial.current++);
    create.mutate(
      { projectId, title: trimmed, statusKey, priorityKey: 'medium', optimistic },
      {
        onSuccess: (answer) => {
          const issueId = createdIssueId(answer);
          if (issueId) onCreated?.(issueId);
        },
        onError: (error) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'),
      },
    );
    setTitle('');
    field.current?.focus();
  };

  if (!open) {
    return (
      <button
        type="button"
        data-slot="quick-add"
        className={cn('flex items-center gap-1.5 rounded-md px-2 py-1.5 text-left text-sm text-muted-foreground hover:bg-accent hover:text-foreground', className)}
        style={style}
        onClick={() => setOpen(true)}
      >
        <PlusIcon className="size-4" aria-hidden />
        {t('open')}
      </button>
    );
  }
  return (
    <div data-slot="quick-add-field" className={cn('flex flex-col gap-1', className)} style={style}>
      <Input
        ref={field}
        autoFocus
        aria-label={t('placeholder')}
        placeholder={t('placeholder')}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => {
          if (closeOnBlurWhenBlank && title.trim() === '') close();
        }}
        className="h-8"
      />
      <span className="flex justify-between gap-2 px-1 text-[11px] text-muted-foreground">
        <span>{t('hintUnlinked')}</span>
        <span>{t('hintEnter')}</span>
      </span>
    </div>
  );
}

/** The adder at the end of board columns and of the backlog lane; drafts get its status, else `backlog`. */
export function QuickAddIssue({ statusKey }: { statusKey?: string }) {
  return <DraftAdder statusKey={statusKey ?? 'backlog'} />;
}

/** The adder of a roadmap epic row: the new draft joins the epic. */
export function EpicQuickAdd({ epicId, rowHeight }: { epicId: string; rowHeight: number }) {
  const assign = useAssignEpicItem();
  const toast = useToast();
  const common = useTranslations('common');
  return (
    <DraftAdder
      statusKey="backlog"
      closeOnBlurWhenBlank
      style={{ minHeight: rowHeight }}
      onCreated={(issueId) => assign.mutate({ epicId, issueId }, { onError: (error) => toast(common('actionFailed', { message: errorMessage(error) }), 'error') })}
    />
  );
}
