import {
  AnchorIcon,
  BoldIcon,
  CodeIcon,
  FileSymlinkIcon,
  Heading1Icon,
  Heading2Icon,
  Heading3Icon,
  HighlighterIcon,
  ItalicIcon,
  LinkIcon,
  ListIcon,
  ListOrderedIcon,
  ListTodoIcon,
  QuoteIcon,
  SquareCodeIcon,
  StrikethroughIcon,
  type LucideIcon,
} from 'lucide-react';
import type { MouseEvent } from 'react';
import { useTranslations } from 'use-intl';
import type { FormatCommand } from './format-commands';

const GROUPS: ReadonlyArray<ReadonlyArray<[FormatCommand, string, LucideIcon]>> = [
  [
    ['bold', 'tbBold', BoldIcon],
    ['italic', 'tbItalic', ItalicIcon],
    ['strike', 'tbStrike', StrikethroughIcon],
    ['code', 'tbCode', CodeIcon],
    ['highlight', 'tbHighlight', HighlighterIcon],
  ],
  [
    ['h1', 'tbH1', Heading1Icon],
    ['h2', 'tbH2', Heading2Icon],
    ['h3', 'tbH3', Heading3Icon],
  ],
  [
    ['bulletList', 'tbBulletList', ListIcon],
    ['orderedList', 'tbOrderedList', ListOrderedIcon],
    ['taskList', 'tbTaskList', ListTodoIcon],
    ['quote', 'tbQuote', QuoteIcon],
  ],
  [
    ['link', 'tbLink', LinkIcon],
    ['codeBlock', 'tbCodeBlock', SquareCodeIcon],
  ],
];

// A press on a button must not take the focus (and the selection) from the editor.
const keepFocus = (event: MouseEvent) => event.preventDefault();

function ToolButton({ label, Icon, onClick }: { label: string; Icon: LucideIcon; onClick(): void }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onMouseDown={keepFocus}
      onClick={onClick}
      className="inline-flex size-7 items-center justify-center rounded hover:bg-[color-mix(in_oklab,var(--foreground)_8%,transparent)]"
    >
      <Icon className="size-4" aria-hidden />
    </button>
  );
}

export function FormattingToolbar({
  onCommand,
  onInsertDocLink,
  onInsertAnchor,
}: {
  onCommand(command: FormatCommand): void;
  onInsertDocLink?(): void;
  onInsertAnchor?(): void;
}) {
  const t = useTranslations('DocEditor');
  return (
    <div role="toolbar" aria-label={t('toolbar')} className="flex flex-wrap items-center gap-2 border-b px-2 py-1">
      {GROUPS.map((group, index) => (
        <div key={index} className="flex items-center gap-0.5">
          {group.map(([command, key, Icon]) => (
            <ToolButton key={command} label={t(key)} Icon={Icon} onClick={() => onCommand(command)} />
          ))}
        </div>
      ))}
      {onInsertDocLink || onInsertAnchor ? (
        <div className="flex items-center gap-0.5">
          {onInsertDocLink ? <ToolButton label={t('tbDocLink')} Icon={FileSymlinkIcon} onClick={onInsertDocLink} /> : null}
          {onInsertAnchor ? <ToolButton label={t('tbAnchor')} Icon={AnchorIcon} onClick={onInsertAnchor} /> : null}
        </div>
      ) : null}
    </div>
  );
}
