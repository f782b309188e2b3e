import { FolderPlusIcon, PlusIcon, UserPlusIcon } from 'lucide-react';
import { useRef, useState, type PointerEvent } from 'react';
import { useTranslations } from 'use-intl';
import { workNavStore } from '../context/work-nav-store';
import { useCurrentWorkspace } from '../context/hooks';
import { useRouter } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/menus';
import { accountInitial, type SwitcherWorkspace } from '../accounts/switcher';
import { moveTile, railHotkeyDigit } from './rules';
import { hotkeyLabel } from './shell-hotkeys';
import { WorkspaceNotificationBadge } from '../extensions/slots';
import { WorkspaceTile } from './workspace-tile';
import { NewWorkspaceDialog } from '../providers/new-workspace-dialog';
import { useCurrentMember } from '../work/hooks';

const DRAG_THRESHOLD_PX = 6;

interface DragState {
  id: string;
  startX: number;
  startY: number;
  dragging: boolean;
}

/** The column of workspace tiles on the left of wide windows. */
export function WorkspaceRail({
  workspaces,
  onSelect,
}: {
  workspaces: readonly SwitcherWorkspace[];
  onSelect(workspace: SwitcherWorkspace): void;
}) {
  const t = useTranslations('Shell');
  const current = useCurrentWorkspace();
  const drag = useRef<DragState | null>(null);
  const [draggingId, setDraggingId] = useState<string | null>(null);

  const onPointerDown = (event: PointerEvent, id: string) => {
    if (event.button !== 0) return;
    drag.current = { id, startX: event.clientX, startY: event.clientY, dragging: false };
  };
  const onPointerMove = (event: PointerEvent) => {
    const state = drag.current;
    if (!state || state.dragging) return;
    if (Math.hypot(event.clientX - state.startX, event.clientY - state.startY) >= DRAG_THRESHOLD_PX) {
      state.dragging = true;
      setDraggingId(state.id);
    }
  };
  const suppressClick = useRef(false);
  const endDrag = (event: PointerEvent) => {
    const state = drag.current;
    drag.current = null;
    setDraggingId(null);
    if (!state?.dragging) return;
    suppressClick.current = true;
    const target = document.elementFromPoint(event.clientX, event.clientY)?.closest<HTMLElement>('[data-workspace-id]');
    const targetId = target?.dataset.workspaceId;
    if (targetId && targetId !== state.id) {
      workNavStore.getState().setWorkspaceOrder(moveTile(workspaces.map((w) => w.id), state.id, targetId));
    }
  };
  const onClick = (workspace: SwitcherWorkspace) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    onSelect(workspace);
  };

  return (
    <nav
      aria-label={t('railLabel')}
      data-slot="workspace-rail"
      className="hidden w-[66px] shrink-0 flex-col items-center gap-2 bg-rail py-3 lg:flex"
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerLeave={() => {
        drag.current = null;
        setDraggingId(null);
      }}
    >
      <div aria-hidden className="mb-2 flex size-9 items-center justify-center rounded-lg bg-primary text-sm font-bold text-primary-foreground">
        V
      </div>
      <ul className="flex flex-1 flex-col items-center gap-2 overflow-y-auto">
        {workspaces.map((workspace, index) => {
          const selected = !workspace.foreign && workspace.id === current?.id;
          const digit = railHotkeyDigit(index);
          const name = workspace.foreign ? `${workspace.name} — ${workspace.accountLabel}` : workspace.name;
          const label = digit === null ? name : t('railHotkey', { name, hotkey: hotkeyLabel(String(digit)) });
          return (
            <li key={workspace.id} className="relative flex w-full justify-center">
              {selected && <span aria-hidden className="absolute top-1.5 left-0 h-7 w-1 rounded-r bg-foreground" />}
              <button
                type="button"
                data-workspace-id={workspace.id}
                data-foreign={workspace.foreign || undefined}
                aria-label={name}
                aria-current={selected ? 'true' : undefined}
                title={label}
                onPointerDown={(event) => {
                  suppressClick.current = false;
                  onPointerDown(event, workspace.id);
                }}
                onClick={() => onClick(workspace)}
                className={cn(
                  'touch-none outline-none transition-[opacity,border-radius] focus-visible:ring-2 focus-visible:ring-ring',
                  selected ? 'rounded-[19px] opacity-100' : 'rounded-[12px] opacity-60 hover:opacity-90',
                  draggingId === workspace.id && 'cursor-grabbing opacity-40',
                )}
              >
                <WorkspaceTile workspace={workspace} index={index} className={selected ? 'rounded-[19px]' : 'rounded-[12px]'} />
              </button>
              {workspace.foreign ? (
                <span
                  aria-hidden
                  data-slot="foreign-account-badge"
                  className="pointer-events-none absolute right-2 -bottom-1 flex size-4 items-center justify-center rounded-full border border-rail bg-foreground text-[9px] font-bold text-background"
                >
                  {accountInitial(workspace.accountLabel)}
                </span>
              ) : (
                <WorkspaceNotificationBadge workspaceId={workspace.id} className="pointer-events-none absolute -top-1 right-2" />
              )}
            </li>
          );
        })}
      </ul>
      <RailAddMenu />
    </nav>
  );
}

function RailAddMenu() {
  const t = useTranslations('Shell');
  const { push } = useRouter();
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const member = useCurrentMember();
  return (
    <>
    <NewWorkspaceDialog open={creating} onOpenChange={setCreating} />
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label={t('railAdd')}
          className="flex size-9 items-center justify-center rounded-full border border-dashed border-border-strong text-muted-foreground hover:text-foreground"
        >
          <PlusIcon className="size-4" />
        </button>
      </PopoverTrigger>
      <PopoverContent side="right" align="end" className="w-64 p-1">
        <button
          type="button"
          className="flex w-full items-start gap-3 rounded-md p-2 text-left hover:bg-accent"
          onClick={() => {
            setOpen(false);
            setCreating(true);
          }}
        >
          <FolderPlusIcon className="mt-0.5 size-4" />
          <span>
            <span className="block text-sm font-medium">{t('railCreateWorkspace')}</span>
            <span className="block text-xs text-muted-foreground">{t('railCreateWorkspaceSub', { name: member?.name ?? '' })}</span>
          </span>
        </button>
        <button
          type="button"
          className="flex w-full items-start gap-3 rounded-md p-2 text-left hover:bg-accent"
          onClick={() => {
            setOpen(false);
            push('/accounts/add');
          }}
        >
          <UserPlusIcon className="mt-0.5 size-4" />
          <span>
            <span className="block text-sm font-medium">{t('railAddAccount')}</span>
            <span className="block text-xs text-muted-foreground">{t('railAddAccountSub')}</span>
          </span>
        </button>
      </PopoverContent>
    </Popover>
    </>
  );
}
