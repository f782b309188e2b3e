// The background-effects menu of the pre-join screen and the room. It imports nothing from React
// at run time, so the lobby and the lazily loaded room can share it without splitting the start chunk.
import { Sparkles } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { BACKGROUND_PRESETS, type BackgroundEffect } from '../../app/calls/records';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../../app/ui/menus';

function effectValue(effect: BackgroundEffect): string {
  return effect.kind === 'image' ? `image:${effect.presetId}` : effect.kind;
}

function effectOf(value: string): BackgroundEffect {
  if (value === 'blur') return { kind: 'blur' };
  if (value.startsWith('image:')) return { kind: 'image', presetId: value.slice('image:'.length) };
  return { kind: 'none' };
}

export function BackgroundEffectPicker({
  effect,
  onChange,
  variant,
}: {
  effect: BackgroundEffect;
  onChange(effect: BackgroundEffect): void;
  variant: 'footer' | 'overlay';
}) {
  const t = useTranslations('Call');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        aria-label={t('backgroundEffects')}
        title={t('backgroundEffects')}
        data-slot="background-effects"
        className={cn(
          'flex items-center justify-center rounded-full',
          variant === 'overlay' ? 'size-9 bg-black/50 text-white hover:bg-black/70' : 'size-10 bg-muted hover:bg-accent',
          effect.kind !== 'none' && 'text-primary',
        )}
      >
        <Sparkles className="size-4" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{t('backgroundEffects')}</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={effectValue(effect)} onValueChange={(value) => onChange(effectOf(value))}>
          <DropdownMenuRadioItem value="none">{t('backgroundNone')}</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="blur">{t('backgroundBlur')}</DropdownMenuRadioItem>
          {BACKGROUND_PRESETS.map((preset) => (
            <DropdownMenuRadioItem key={preset.id} value={`image:${preset.id}`}>
              <span className="inline-block h-4 w-7 rounded-sm" style={{ backgroundImage: preset.thumbnail }} aria-hidden />
              {t(preset.labelKey)}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

