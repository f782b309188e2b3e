import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/select';

const NONE = '__none__';

/** A drop-down of labelled values; null stands for the "none" entry when one is offered. */
export function Choice<T extends string | number | null>({
  value,
  options,
  onChange,
  disabled,
  label,
}: {
  value: T;
  options: readonly { value: T; label: string }[];
  onChange(value: T): void;
  disabled?: boolean;
  label: string;
}) {
  const encode = (v: T) => (v === null ? NONE : String(v));
  return (
    <Select
      value={encode(value)}
      disabled={disabled}
      onValueChange={(raw) => {
        const found = options.find((option) => encode(option.value) === raw);
        if (found) onChange(found.value);
      }}
    >
      <SelectTrigger size="sm" aria-label={label} className="min-w-36">
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {options.map((option) => (
          <SelectItem key={encode(option.value)} value={encode(option.value)}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
