import { useTranslations } from 'use-intl';
import { cn } from '../ui/cn';
import { initialInk } from '../ui/user-avatar';
import type { Workspace } from '../work/records';
import { tileColor } from './rules';

/** A workspace's avatar, or its mark on the palette colour of its position. */
export function WorkspaceTile({
  workspace,
  index,
  size = 38,
  className,
}: {
  workspace: Pick<Workspace, 'mark' | 'avatarUrl'>;
  index: number;
  size?: number;
  className?: string;
}) {
  const color = tileColor(index);
  return (
    <span
      data-slot="workspace-tile"
      className={cn('inline-flex shrink-0 select-none items-center justify-center overflow-hidden font-semibold', className)}
      style={{ width: size, height: size, background: color, color: initialInk(color), fontSize: Math.round(size * 0.42) }}
    >
      {workspace.avatarUrl ? <img src={workspace.avatarUrl} alt="" className="size-full object-cover" /> : workspace.mark}
    </span>
  );
}

/** The workspace's subtitle in the current language. */
export function useWorkspaceSubtitle(): (workspace: Workspace | undefined) => string {
  const t = useTranslations('Shell');
  return (workspace) => (!workspace ? '' : workspace.external ? t('guestWorkspace') : t('workspaceSubtitle', { plan: workspace.plan }));
}
