import type { ComponentProps } from 'react';
import { cn } from './cn';

export function Skeleton({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="skeleton" className={cn('animate-pulse rounded-md bg-accent', className)} {...props} />;
}

export const MAX_SKELETON_ROWS = 8;

/** Placeholder rows for a loading list: a dot, a bar and a round end each. */
export function SkeletonRows({ rows = 5, label, className }: { rows?: number; label?: string; className?: string }) {
  const count = Math.max(0, Math.min(MAX_SKELETON_ROWS, Math.floor(rows)));
  return (
    <div data-slot="skeleton-rows" aria-busy="true" className={cn('flex flex-col gap-3 p-3', className)}>
      {label !== undefined && <span className="sr-only">{label}</span>}
      {Array.from({ length: count }, (_, index) => (
        <div key={index} data-slot="skeleton-row" className="flex items-center gap-3">
          <Skeleton className="size-2.5 rounded-full" />
          <Skeleton className="h-3 w-[38%]" />
          <Skeleton className="ml-auto size-5 rounded-full" />
        </div>
      ))}
    </div>
  );
}
