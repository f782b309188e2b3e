import type { ComponentType } from 'react';
import { cn } from '../ui/cn';
import { cappedCount } from '../shell/rules';
import { extensions, type BadgeValue } from './registry';

/** Mounts every registered component of a list slot, keyed by its id. */
export function MountAll({ entries }: { entries: ReadonlyArray<{ id: string; value: ComponentType }> }) {
  return (
    <>
      {entries.map(({ id, value: Component }) => (
        <Component key={id} />
      ))}
    </>
  );
}

/**
 * A count beside a link or tile. `capped` counts (notifications, messages)
 * show "99+" above 99; the others are shown in full. Nothing for zero.
 */
export function CountBadge({ value, capped = false, label, className }: { value: BadgeValue; capped?: boolean; label?: string; className?: string }) {
  if (value === null || value === 0) return null;
  if (value === 'dot') {
    return <span data-slot="badge-dot" aria-label={label} className={cn('size-2 shrink-0 rounded-full bg-muted-foreground', className)} />;
  }
  return (
    <span
      data-slot="badge-count"
      aria-label={label}
      className={cn('min-w-5 shrink-0 rounded-full bg-notification px-1.5 text-center text-[10px] leading-4 font-semibold text-white', className)}
    >
      {capped ? cappedCount(value) : String(value)}
    </span>
  );
}

// The counts come from the areas that own their data; none until one registers.
// The registry is sealed before the first render, so each stays one hook call.
const none = (): BadgeValue => null;
export const useMyWorkBadge = (): BadgeValue => (extensions().badges.myWork ?? none)();
export const useWorkspaceNotificationsBadge = (workspaceId: string | undefined): BadgeValue =>
  (extensions().badges.workspaceNotifications ?? none)(workspaceId);
export const useProjectIssuesBadge = (projectId: string): BadgeValue => (extensions().badges.projectIssues ?? none)(projectId);
export const useProjectMessagesBadge = (projectId: string): BadgeValue => (extensions().badges.projectMessages ?? none)(projectId);

/** A workspace's unread notifications, on its tile. */
export function WorkspaceNotificationBadge({ workspaceId, className }: { workspaceId: string; className?: string }) {
  return <CountBadge value={useWorkspaceNotificationsBadge(workspaceId)} capped className={className} />;
}
