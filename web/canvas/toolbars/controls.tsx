import { CheckIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { CANVAS_DEFAULT_COLOR_KEY, CANVAS_PALETTE } from '../../app/canvas/format';
import { cn } from '../../app/ui/cn';

/** A small toolbar button with its label as accessible name and tooltip. */
export function BarButton({
  label,
  onClick,
  pressed,
  disabled,
  children,
  className,
}: {
  label: string;
  onClick: () => void;
  pressed?: boolean;
  disabled?: boolean;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        'inline-flex h-8 min-w-8 items-center justify-center rounded-md px-2 text-xs text-foreground hover:bg-accent disabled:opacity-40',
        pressed && 'bg-primary/20 text-primary',
        className,
      )}
    >
      {children ?? label}
    </button>
  );
}

export interface Choice {
  value: string;
  label: string;
}

/** A list of choices: a combobox button showing "prefix: choice", opening a list box. */
export function ChoiceList({ prefix, choices, value, onChoose }: { prefix?: string; choices: Choice[]; value: string; onChoose: (value: string) => void }) {
  const [open, setOpen] = useState(false);
  const current = choices.find((c) => c.value === value) ?? choices[0];
  const text = prefix ? `${prefix}: ${current?.label ?? ''}` : current?.label ?? '';
  return (
    <div className="relative">
      <button
        type="button"
        role="combobox"
        aria-expanded={open}
        aria-label={prefix}
        onClick={() => setOpen((o) => !o)}
        className="h-8 rounded-md border border-border bg-background px-2 text-xs"
      >
        {text}
      </button>
      {open && (
        <ul role="listbox" aria-label={prefix} className="absolute left-0 top-9 z-50 max-h-64 min-w-40 overflow-auto rounded-md border border-border bg-popover p-1 shadow-lg">
          {choices.map((choice) => (
            <li
              key={choice.value}
              role="option"
              aria-selected={choice.value === current?.value}
              tabIndex={0}
              onClick={() => {
                setOpen(false);
                onChoose(choice.value);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  setOpen(false);
                  onChoose(choice.value);
                }
              }}
              className="flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-xs hover:bg-accent"
            >
              <span className="w-3">{choice.value === current?.value && <CheckIcon className="size-3" />}</span>
              {choice.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** Seven round buttons: no colour and the six presets. */
export function ColorPalette({ value, onChoose }: { value: string | null | undefined; onChoose: (color: string | null) => void }) {
  const t = useTranslations('Canvas');
  const none = value === undefined || value === null;
  return (
    <div className="flex items-center gap-1" role="group">
      <button
        type="button"
        aria-label={t(CANVAS_DEFAULT_COLOR_KEY)}
        title={t(CANVAS_DEFAULT_COLOR_KEY)}
        aria-pressed={none}
        onClick={() => onChoose(null)}
        className={cn('size-5 rounded-full border border-muted-foreground bg-background', none && 'ring-2 ring-primary')}
      />
      {CANVAS_PALETTE.map((preset) => (
        <button
          key={preset.value}
          type="button"
          aria-label={t(preset.key)}
          title={t(preset.key)}
          aria-pressed={value === preset.value}
          onClick={() => onChoose(preset.value)}
          style={{ backgroundColor: preset.color }}
          className={cn('size-5 rounded-full', value === preset.value && 'ring-2 ring-primary')}
        />
      ))}
    </div>
  );
}
