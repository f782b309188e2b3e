// The device menus of the pre-join screen and the room, and the device lists behind them.
import { ChevronDown } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { cleanDeviceLabel, devicePillLabel, type DeviceKind } from './devices';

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
  icon: ReactNode;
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
