import { cn } from '../ui/cn';

export interface AvatarPerson {
  displayName?: string | null;
  accountName?: string | null;
  avatarUrl?: string | null;
}

export function avatarLabel(user: AvatarPerson | null | undefined): string {
  return user?.displayName?.trim() || user?.accountName?.trim() || '?';
}

/** A member's picture, or the first letter of their name on a rounded square. */
export function MemberAvatar({ user, size = 36, className }: { user: AvatarPerson | null | undefined; size?: number; className?: string }) {
  const label = avatarLabel(user);
  if (user?.avatarUrl) {
    return (
      <img
        data-slot="member-avatar"
        src={user.avatarUrl}
        alt={label}
        title={label}
        width={size}
        height={size}
        loading="lazy"
        className={cn('shrink-0 rounded-md object-cover', className)}
        style={{ width: size, height: size }}
      />
    );
  }
  return (
    <span
      data-slot="member-avatar"
      aria-hidden
      className={cn('inline-flex shrink-0 select-none items-center justify-center rounded-md bg-muted font-semibold text-foreground', className)}
      style={{ width: size, height: size, fontSize: Math.max(11, Math.round(0.42 * size)) }}
    >
      {(Array.from(label)[0] ?? '?').toUpperCase()}
    </span>
  );
}
