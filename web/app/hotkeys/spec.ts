// Shortcut texts ("mod+k", "mod+shift+a", "mod+1..9"): parsing, matching a key
// event, and the labels and menu accelerators made from them.

export type Modifier = 'mod' | 'shift' | 'alt';

export interface HotkeySpec {
  mod: boolean;
  shift: boolean;
  alt: boolean;
  /** The key part, lower case ("k", "[", "up", "1..9"). */
  key: string;
}

export const ANY_DIGIT = '1..9';

/** Named keys and the physical codes they match. */
const NAMED_CODES: Record<string, { code: string; key: string; label: string; accelerator: string }> = {
  up: { code: 'ArrowUp', key: 'ArrowUp', label: '↑', accelerator: 'Up' },
  down: { code: 'ArrowDown', key: 'ArrowDown', label: '↓', accelerator: 'Down' },
  left: { code: 'ArrowLeft', key: 'ArrowLeft', label: '←', accelerator: 'Left' },
  right: { code: 'ArrowRight', key: 'ArrowRight', label: '→', accelerator: 'Right' },
  escape: { code: 'Escape', key: 'Escape', label: 'Esc', accelerator: 'Escape' },
  enter: { code: 'Enter', key: 'Enter', label: 'ENTER', accelerator: 'Enter' },
  tab: { code: 'Tab', key: 'Tab', label: 'TAB', accelerator: 'Tab' },
  '[': { code: 'BracketLeft', key: '[', label: '[', accelerator: '[' },
  ']': { code: 'BracketRight', key: ']', label: ']', accelerator: ']' },
  '/': { code: 'Slash', key: '/', label: '/', accelerator: '/' },
  ',': { code: 'Comma', key: ',', label: ',', accelerator: ',' },
};

const parsed = new Map<string, HotkeySpec | null>();

/** A spec text as its parts, or null when it is not one. Results are kept, specs being few and fixed. */
export function parseHotkey(text: string): HotkeySpec | null {
  const known = parsed.get(text);
  if (known !== undefined) return known;
  let result: HotkeySpec | null = null;
  const parts = text.split('+');
  // "mod+shift++" is no spec: the key is the last non-empty part.
  if (parts.every((part) => part.length > 0) && text === text.toLowerCase()) {
    const key = parts[parts.length - 1];
    const modifiers = parts.slice(0, -1);
    const valid = modifiers.every((m) => m === 'mod' || m === 'shift' || m === 'alt') && new Set(modifiers).size === modifiers.length;
    if (valid && keyCode(key) !== undefined) {
      result = { mod: modifiers.includes('mod'), shift: modifiers.includes('shift'), alt: modifiers.includes('alt'), key };
    } else if (valid && key.length === 1) {
      result = { mod: modifiers.includes('mod'), shift: modifiers.includes('shift'), alt: modifiers.includes('alt'), key };
    }
  }
  parsed.set(text, result);
  return result;
}

/** The physical code a key part matches; null for "1..9" (any of nine), undefined when the table has none. */
function keyCode(key: string): string | null | undefined {
  if (key === ANY_DIGIT) return null;
  if (NAMED_CODES[key]) return NAMED_CODES[key].code;
  if (/^[a-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  return undefined;
}

/**
 * Where a spec may match: the physical codes it matches, and the key texts it matches on events
 * without a code. A dispatcher files registrations under these to look at few of them per event.
 */
export function matchKeysOf(spec: HotkeySpec): { codes: string[]; keys: string[] } {
  if (spec.key === ANY_DIGIT) {
    const digits = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];
    return { codes: digits.map((d) => `Digit${d}`), keys: digits };
  }
  const code = keyCode(spec.key);
  const named = NAMED_CODES[spec.key];
  const keys = named && named.key !== spec.key ? [named.key, spec.key] : [spec.key];
  return { codes: code ? [code] : [], keys };
}

export type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'isComposing'> & { keyCode?: number };

export function isComposing(event: KeyLike): boolean {
  return event.isComposing || event.keyCode === 229;
}

function keyMatches(key: string, event: KeyLike): boolean {
  if (key === ANY_DIGIT) return event.code ? /^Digit[1-9]$/.test(event.code) : /^[1-9]$/.test(event.key);
  if (event.code) return keyCode(key) === event.code;
  const named = NAMED_CODES[key];
  if (named && event.key === named.key) return true;
  return typeof event.key === 'string' && event.key.toLowerCase() === key;
}

/** Whether a key event is the spec's shortcut on this platform. */
export function matchesHotkey(spec: HotkeySpec, event: KeyLike, isMac: boolean): boolean {
  if (isComposing(event)) return false;
  if (event.metaKey !== (isMac && spec.mod)) return false;
  if (event.ctrlKey !== (!isMac && spec.mod)) return false;
  if (event.shiftKey !== spec.shift || event.altKey !== spec.alt) return false;
  return keyMatches(spec.key, event);
}

/** The digit 1 to 9 of a key event, or null. */
export function eventDigit(event: Pick<KeyboardEvent, 'key' | 'code'>): number | null {
  const fromCode = /^Digit([1-9])$/.exec(event.code ?? '');
  if (fromCode) return Number(fromCode[1]);
  return /^[1-9]$/.test(event.key) ? Number(event.key) : null;
}

function keyLabel(key: string): string {
  const named = NAMED_CODES[key];
  if (named) return named.label;
  return key.toUpperCase();
}

/** A shortcut as shown to people: "⌘⇧A" on Apple platforms, "Ctrl+Shift+A" elsewhere. */
export function formatHotkey(text: string, isMac: boolean): string {
  const spec = parseHotkey(text);
  if (!spec) return text;
  if (isMac) return `${spec.mod ? '⌘' : ''}${spec.alt ? '⌥' : ''}${spec.shift ? '⇧' : ''}${keyLabel(spec.key)}`;
  return [spec.mod && 'Ctrl', spec.alt && 'Alt', spec.shift && 'Shift', keyLabel(spec.key)].filter(Boolean).join('+');
}

function concreteKey(spec: HotkeySpec, digit?: number): string | null {
  if (spec.key !== ANY_DIGIT) return spec.key;
  return digit !== undefined && Number.isInteger(digit) && digit >= 1 && digit <= 9 ? String(digit) : null;
}

/** The native menu's accelerator text ("CmdOrCtrl+Shift+A"); for "1..9" the digit given. Null when there is none. */
export function menuAccelerator(text: string, digit?: number): string | null {
  const spec = parseHotkey(text);
  if (!spec) return null;
  const key = concreteKey(spec, digit);
  if (key === null) return null;
  const named = NAMED_CODES[key];
  const keyText = named ? named.accelerator : key.toUpperCase();
  return [spec.mod && 'CmdOrCtrl', spec.alt && 'Alt', spec.shift && 'Shift', keyText].filter(Boolean).join('+');
}

export type SyntheticKey = Pick<KeyboardEventInit, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'isComposing'>;

/** The key event a menu item sends so that the same handler runs. */
export function syntheticKeyEvent(text: string, isMac: boolean, digit?: number): SyntheticKey | null {
  const spec = parseHotkey(text);
  if (!spec) return null;
  const key = concreteKey(spec, digit);
  if (key === null) return null;
  const named = NAMED_CODES[key];
  return {
    key: named ? named.key : key,
    code: keyCode(key) ?? '',
    metaKey: isMac && spec.mod,
    ctrlKey: !isMac && spec.mod,
    shiftKey: spec.shift,
    altKey: spec.alt,
    isComposing: false,
  };
}

/** Apple platforms show ⌘ and use Command for `mod`. */
export function isApplePlatform(platform: string | undefined): boolean {
  return !!platform && /Mac|iPhone|iPad/.test(platform);
}
