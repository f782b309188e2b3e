import { useTranslations } from 'use-intl';
import { cn } from '../../app/ui/cn';
import { Input } from '../../app/ui/inputs';

/** Swatches (the chosen one ringed, compared without case) and a text field that takes any colour text. */
export function ColorChooser({
  swatches,
  value,
  onChange,
  namespace,
}: {
  swatches: readonly string[];
  value: string;
  onChange(color: string): void;
  namespace: 'Labels' | 'NewEpic';
}) {
  const t = useTranslations(namespace);
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      {swatches.map((swatch) => (
        <button
          key={swatch}
          type="button"
          aria-label={t('colorSwatch', { color: swatch })}
          aria-pressed={swatch.toLowerCase() === value.toLowerCase()}
          className={cn('size-5 rounded-full border border-border', swatch.toLowerCase() === value.toLowerCase() && 'ring-2 ring-ring ring-offset-1')}
          style={{ backgroundColor: swatch }}
          onClick={() => onChange(swatch)}
        />
      ))}
      <Input className="h-7 w-24 text-xs" value={value} aria-label={t('color')} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}
