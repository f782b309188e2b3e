import type { ReactNode } from 'react';
import { useState } from 'react';
import { cn } from '../../app/ui/cn';
import { Popover, PopoverContent, PopoverTrigger } from '../../app/ui/menus';

export interface PickerOption<T extends string> {
  value: T;
  label: ReactNode;
  selected?: boolean;
}

export interface OptionPickerProps<T extends string> {
  trigger: ReactNode;
  options: readonly PickerOption<T>[];
  onSelect(value: T): void;
  heading?: ReactNode;
  emptyText?: ReactNode;
  align?: 'start' | 'center' | 'end';
}

/** A modal popover listing options; choosing one reports its value and closes the popover. */
export function OptionPicker<T extends string>({ trigger, options, onSelect, heading, emptyText, align = 'start' }: OptionPickerProps<T>) {
  const [open, setOpen] = useState(false);
  return (
    <Popover open={open} onOpenChange={setOpen} modal>
      <PopoverTrigger asChild>{trigger}</PopoverTrigger>
      <PopoverContent align={align} className="max-h-[300px] min-w-[184px] w-auto overflow-y-auto p-1">
        {heading !== undefined && <div className="px-2 py-1.5 text-xs font-medium text-muted-foreground">{heading}</div>}
        {options.length === 0 && emptyText !== undefined && <div className="px-2 py-1.5 text-sm text-muted-foreground">{emptyText}</div>}
        <div role="listbox">
          {options.map((option) => (
            <button
              key={option.value}
              type="button"
              role="option"
              aria-selected={!!option.selected}
              className={cn('flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent', option.selected && 'bg-accent')}
              onClick={() => {
                onSelect(option.value);
                setOpen(false);
              }}
            >
              {option.label}
            </button>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}
