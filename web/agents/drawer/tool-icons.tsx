import {
  CircleCheckBig, CircleDot, CircleSlash, FilePen, FilePlus2, Files, FileSearch, FileSymlink, FileText, FileX2, FolderPlus, FolderTree,
  Link2, ListChecks, ListTodo, MessageSquarePlus, Milestone, PenLine, SignalHigh, SquareKanban, SquareTerminal, Tag, Tags, TextSearch,
  Wrench, type LucideIcon,
} from 'lucide-react';
import type { ToolIconName } from './transcript-model';

const ICONS: Record<ToolIconName, LucideIcon> = {
  'file-search': FileSearch, 'file-pen': FilePen, 'file-x-2': FileX2, 'file-symlink': FileSymlink, 'folder-plus': FolderPlus,
  'list-todo': ListTodo, 'square-kanban': SquareKanban, 'list-checks': ListChecks, 'link-2': Link2, 'circle-dot': CircleDot,
  'pen-line': PenLine, 'signal-high': SignalHigh, tag: Tag, tags: Tags, milestone: Milestone, 'message-square-plus': MessageSquarePlus,
  'circle-check-big': CircleCheckBig, 'folder-tree': FolderTree, 'circle-slash': CircleSlash, 'square-terminal': SquareTerminal,
  'file-text': FileText, 'text-search': TextSearch, files: Files, 'file-plus-2': FilePlus2,
};

/** The icon of a tool's presentation; a wrench for tools without one. */
export function toolIcon(name: ToolIconName | undefined): LucideIcon {
  return (name && ICONS[name]) || Wrench;
}
