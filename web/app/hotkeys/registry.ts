// One registry of shortcuts and the one key-down dispatcher over it.
import { matchKeysOf, matchesHotkey, parseHotkey, type HotkeySpec, type KeyLike } from './spec';

/** Returning false passes the key on to the next handler. */
export type HotkeyHandler = (event: KeyboardEvent) => boolean | void;

export interface HotkeyOptions {
  priority?: number;
  allowInInput?: boolean;
}

interface Registration {
  spec: HotkeySpec;
  handler: HotkeyHandler;
  priority: number;
  allowInInput: boolean;
  seq: number;
}

export interface HotkeyRegistry {
  register(spec: string, handler: HotkeyHandler, options?: HotkeyOptions): () => void;
  /** Runs the handlers for one key-down event; true when one took it. */
  dispatch(event: KeyboardEvent): boolean;
  readonly isMac: boolean;
}

/** Text fields, selects and editable content keep their keys unless a shortcut allows inputs. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable === true;
}

function addTo(index: Map<string, Set<Registration>>, key: string, registration: Registration) {
  let set = index.get(key);
  if (!set) index.set(key, (set = new Set()));
  set.add(registration);
}

function removeFrom(index: Map<string, Set<Registration>>, key: string, registration: Registration) {
  const set = index.get(key);
  if (!set) return;
  set.delete(registration);
  if (set.size === 0) index.delete(key);
}

export function createHotkeyRegistry(isMac: boolean): HotkeyRegistry {
  // Registrations filed by the physical codes they match, and by key text for events without a
  // code: an event looks only at those of its own key.
  const byCode = new Map<string, Set<Registration>>();
  const byKey = new Map<string, Set<Registration>>();
  let seq = 0;
  return {
    isMac,
    register(text, handler, options = {}) {
      const spec = parseHotkey(text);
      if (!spec) return () => {};
      const registration: Registration = { spec, handler, priority: options.priority ?? 0, allowInInput: options.allowInInput ?? false, seq: ++seq };
      const { codes, keys } = matchKeysOf(spec);
      for (const code of codes) addTo(byCode, code, registration);
      for (const key of keys) addTo(byKey, key, registration);
      return () => {
        for (const code of codes) removeFrom(byCode, code, registration);
        for (const key of keys) removeFrom(byKey, key, registration);
      };
    },
    dispatch(event) {
      if (event.defaultPrevented) return false;
      const filed: Array<Set<Registration> | undefined> = event.code
        ? [byCode.get(event.code)]
        : typeof event.key === 'string'
          ? [byKey.get(event.key), event.key.toLowerCase() !== event.key ? byKey.get(event.key.toLowerCase()) : undefined]
          : [];
      let fromInput: boolean | undefined;
      const candidates: Registration[] = [];
      for (const set of filed) {
        if (!set) continue;
        for (const r of set) {
          if (candidates.includes(r) || !matchesHotkey(r.spec, event as KeyLike, isMac)) continue;
          if (!r.allowInInput && (fromInput ??= isEditableTarget(event.target))) continue;
          candidates.push(r);
        }
      }
      if (candidates.length === 0) return false;
      candidates.sort((a, b) => b.priority - a.priority || b.seq - a.seq);
      for (const candidate of candidates) {
        if (candidate.handler(event) !== false) {
          event.preventDefault();
          return true;
        }
      }
      return false;
    },
  };
}
