// One registry of shortcuts and the one key-down dispatcher over it.
import { matchesHotkey, parseHotkey, type HotkeySpec, type KeyLike } from './spec';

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

export function createHotkeyRegistry(isMac: boolean): HotkeyRegistry {
  const registrations = new Set<Registration>();
  let seq = 0;
  return {
    isMac,
    register(text, handler, options = {}) {
      const spec = parseHotkey(text);
      if (!spec) return () => {};
      const registration: Registration = { spec, handler, priority: options.priority ?? 0, allowInInput: options.allowInInput ?? false, seq: ++seq };
      registrations.add(registration);
      return () => void registrations.delete(registration);
    },
    dispatch(event) {
      if (event.defaultPrevented) return false;
      const fromInput = isEditableTarget(event.target);
      const candidates: Registration[] = [];
      for (const r of registrations) {
        if ((r.allowInInput || !fromInput) && matchesHotkey(r.spec, event as KeyLike, isMac)) candidates.push(r);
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
