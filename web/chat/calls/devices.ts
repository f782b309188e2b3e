// Device names as the pills show them.

const DEFAULT_PREFIX = /^(?:default|communications|既定) - /i;
const USB_ID_SUFFIX = /\s*\([0-9a-f]{4}:[0-9a-f]{4}\)\s*$/i;

/** A system device label without the "Default - " style prefix and the trailing USB identifier. */
export function cleanDeviceLabel(label: string): string {
  return label.trim().replace(DEFAULT_PREFIX, '').replace(USB_ID_SUFFIX, '').trim();
}

export type DeviceKind = 'audioinput' | 'audiooutput' | 'videoinput';

/** The label a device pill shows: the chosen device's, else the first device's, else the kind's own name. */
export function devicePillLabel(devices: readonly Pick<MediaDeviceInfo, 'deviceId' | 'label'>[], chosenId: string | undefined, fallback: string): string {
  const chosen = chosenId ? devices.find((d) => d.deviceId === chosenId) : undefined;
  const label = cleanDeviceLabel((chosen ?? devices[0])?.label ?? '');
  return label || fallback;
}

