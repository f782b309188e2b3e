import * as LabelPrimitive from '@radix-ui/react-label';
import * as SwitchPrimitive from '@radix-ui/react-switch';
import type { ComponentProps } from 'react';
import { cn } from './cn';

const fieldClasses =
  'w-full min-w-0 rounded-md border border-input bg-transparent px-3 text-sm text-foreground outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40 disabled:cursor-not-allowed disabled:opacity-50';

const DATE_TYPES = new Set(['date', 'datetime-local', 'month', 'time', 'week']);

export function Input({ className, type, ...props }: ComponentProps<'input'>) {
  // An empty date field shows no date: the engine's stand-in (some draw today's date in grey) is
  // hidden until the field has the focus, so it never looks filled in.
  const emptyDate = type !== undefined && DATE_TYPES.has(type) && props.value === '';
  return (
    <input
      type={type}
      data-slot="input"
      data-empty={emptyDate ? '' : undefined}
      className={cn(fieldClasses, 'h-9 py-1', emptyDate && '[&:not(:focus)]:text-transparent', className)}
      {...props}
    />
  );
}

/** Grows with its content; never lower than 64 pixels. */
export function Textarea({ className, ...props }: ComponentProps<'textarea'>) {
  return <textarea data-slot="textarea" className={cn(fieldClasses, 'field-sizing-content min-h-16 py-2', className)} {...props} />;
}

export function Label({ className, ...props }: ComponentProps<typeof LabelPrimitive.Root>) {
  return (
    <LabelPrimitive.Root
      data-slot="label"
      className={cn('flex select-none items-center gap-2 text-sm font-medium leading-none', className)}
      {...props}
    />
  );
}

export function Switch({ className, ...props }: ComponentProps<typeof SwitchPrimitive.Root>) {
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      className={cn(
        'peer inline-flex h-[22px] w-[38px] shrink-0 items-center rounded-full border border-transparent bg-input outline-none transition-colors focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary',
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb
        data-slot="switch-thumb"
        className="pointer-events-none block size-[18px] translate-x-px rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[17px] data-[state=checked]:bg-primary-foreground"
      />
    </SwitchPrimitive.Root>
  );
}
