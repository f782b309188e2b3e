// Small pieces of the call screens: the background-effects menu and the device menus.
import { ChevronDown, Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { BACKGROUND_PRESETS, type BackgroundEffect } from '../../app/calls/records';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { cleanDeviceLabel, devicePillLabel, type DeviceKind } from './devices';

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

/** The devices of one kind, read again when devices come and go (labels appear once access is granted). */
export function useDevices(kind: DeviceKind, refreshKey: unknown = null): MediaDeviceInfo[] {
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  useEffect(() => {
    const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!media?.enumerateDevices) return;
    let live = true;
    const read = () =>
      media
        .enumerateDevices()
        .then((all) => {
          if (live) setDevices(all.filter((d) => d.kind === kind && d.deviceId !== ''));
        })
        .catch(() => undefined);
    void read();
    media.addEventListener?.('devicechange', read);
    return () => {
      live = false;
      media.removeEventListener?.('devicechange', read);
    };
  }, [kind, refreshKey]);
  return devices;
}

export function DeviceMenu({
  kind,
  devices,
  chosenId,
  onChoose,
  fallback,
  icon,
  compact = false,
}: {
  kind: DeviceKind;
  devices: readonly MediaDeviceInfo[];
  chosenId: string | undefined;
  onChoose(deviceId: string): void;
  fallback: string;
  icon: React.ReactNode;
  compact?: boolean;
}) {
  const label = devicePillLabel(devices, chosenId, fallback);
  const selected = chosenId ?? devices[0]?.deviceId ?? '';
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        data-slot="device-pill"
        data-kind={kind}
        title={label}
        aria-label={fallback}
        className={cn(
          'flex min-w-0 items-center gap-1.5 rounded-full border border-border text-sm hover:bg-accent',
          compact ? 'size-6 justify-center border-none' : 'h-8 max-w-56 px-3',
        )}
      >
        {!compact && icon}
        {!compact && <span className="truncate">{label}</span>}
        <ChevronDown className="size-3 shrink-0" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuRadioGroup value={selected} onValueChange={onChoose}>
          {devices.map((device) => (
            <DropdownMenuRadioItem key={device.deviceId} value={device.deviceId}>
              {cleanDeviceLabel(device.label) || fallback}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
