import { cn } from './cn';

export interface AvatarUser {
  name: string;
  color?: string;
  avatarUrl?: string;
  agent?: boolean;
}

const AGENT_COLOR = '#a78bfa';
const FALLBACK_COLOR = '#8b95a3';
const LIGHT_COLORS = new Set(['#f59e42', '#e2c04f', '#3fb97f']);

export function avatarFontSize(size: number): number {
  return Math.max(9, Math.round(size * 0.45));
}

/** Ink for an initial on a member colour: dark amber on the light colours. */
export function initialInk(color: string): string {
  return LIGHT_COLORS.has(color.toLowerCase()) ? '#1a1200' : '#0b0d10';
}

export function UserAvatar({ user, size = 22, className }: { user?: AvatarUser | null; size?: number; className?: string }) {
  const base = { width: size, height: size, fontSize: avatarFontSize(size) };
  const classes = cn('inline-flex shrink-0 select-none items-center justify-center overflow-hidden rounded-full font-semibold leading-none', className);
  if (!user) {
    return (
      <span data-slot="user-avatar" className={cn(classes, 'border border-dashed border-border-strong text-faint')} style={base}>
        –
      </span>
    );
  }
  if (user.agent) {
    const color = user.color ?? AGENT_COLOR;
    return (
      <span data-slot="user-avatar" title={user.name} className={classes} style={{ ...base, color, background: `${color}33` }}>
        ✦
      </span>
    );
  }
  const color = user.color ?? FALLBACK_COLOR;
  if (user.avatarUrl) {
    return (
      <span data-slot="user-avatar" title={user.name} className={classes} style={{ ...base, background: color }}>
        <img src={user.avatarUrl} alt={user.name} loading="lazy" className="size-full object-cover" />
      </span>
    );
  }
  return (
    <span data-slot="user-avatar" title={user.name} className={classes} style={{ ...base, background: color, color: initialInk(color) }}>
      {Array.from(user.name)[0] ?? ''}
    </span>
  );
}
