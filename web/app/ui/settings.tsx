import type { ComponentProps, ReactNode } from 'react';
import { cn } from './cn';

export function SettingsSectionHeader({ className, children, ...props }: ComponentProps<'div'>) {
  return (
    <div data-slot="settings-section-header" className={cn('flex items-center gap-3 pb-2 pt-6', className)} {...props}>
      <h3 className="text-xs font-semibold uppercase tracking-wider text-muted-foreground">{children}</h3>
      <div className="h-px flex-1 bg-border" />
    </div>
  );
}

export function SettingsCard({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="settings-card" className={cn('rounded-lg border border-border bg-card', className)} {...props} />;
}

export function SettingsRow({
  label,
  hint,
  control,
  className,
}: {
  label: ReactNode;
  hint?: ReactNode;
  control: ReactNode;
  className?: string;
}) {
  return (
    <div
      data-slot="settings-row"
      className={cn('flex flex-col gap-2 px-4 py-3 sm:flex-row sm:items-center sm:justify-between sm:gap-6', className)}
    >
      <div className="flex min-w-0 flex-col gap-0.5">
        <div className="text-sm font-medium">{label}</div>
        {hint !== undefined && <div className="text-xs text-muted-foreground">{hint}</div>}
      </div>
      <div className="shrink-0">{control}</div>
    </div>
  );
}
