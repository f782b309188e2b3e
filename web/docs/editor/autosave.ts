import { useEffect, useRef, useSyncExternalStore } from 'react';
import { DocumentWriteConflictError } from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { threeWayMerge } from './merge';

// The debounced save of an editor: one write at a time, edits made during a
// write saved after it, a stale version reported as a conflict that stops
// saving until it is resolved.

export type AutosaveStatus = 'empty' | 'pending' | 'saved' | 'conflict' | 'error';

export interface AutosaveWriteRequest {
  path: string;
  markdown: string;
  sha?: string;
}

export interface AutosaveWriteResult {
  path: string;
  sha: string;
  /** The text the back end stored after merging a concurrent edit. */
  mergedValue?: string;
  identityId?: string;
}

export interface AutosaveOptions {
  initialValue: string;
  /** The version the text came from; none for a new document. */
  initialSha?: string;
  resolvePath(text: string): string;
  write(request: AutosaveWriteRequest): Promise<AutosaveWriteResult>;
  onMergedValue?(text: string): void;
  onFirstSave?(path: string): void;
  debounceMs?: number;
}

export interface AutosaveState {
  value: string;
  status: AutosaveStatus;
  savedPath: string | null;
  errorMessage: string | null;
  /** The text last stored by the back end: the base of a merge. */
  lastSavedValue: string;
  /** Whether a write is running. */
  saving: boolean;
}

const LOG = '[features/doc-create-edit]';
export const AUTOSAVE_DEBOUNCE_MS = 1000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The save state machine itself, free of React. */
export class Autosave {
  private state: AutosaveState;
  private lastSha: string | undefined;
  private everSaved: boolean;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private flushRequested = false;
  private listeners = new Set<() => void>();
  private idleWaiters: Array<() => void> = [];
  options: AutosaveOptions;

  constructor(options: AutosaveOptions) {
    this.options = options;
    this.everSaved = options.initialSha !== undefined;
    this.lastSha = options.initialSha;
    this.state = {
      value: options.initialValue,
      status: this.everSaved ? 'saved' : 'empty',
      savedPath: null,
      errorMessage: null,
      lastSavedValue: options.initialValue,
      saving: false,
    };
  }

  get snapshot(): AutosaveState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<AutosaveState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
    if (!this.state.saving) {
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const resolve of waiters) resolve();
    }
  }

  private get restingStatus(): AutosaveStatus {
    return this.everSaved ? 'saved' : 'empty';
  }

  private cancelTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.save();
    }, this.options.debounceMs ?? AUTOSAVE_DEBOUNCE_MS);
  }

  onChange = (text: string): void => {
    if (this.state.status === 'conflict') {
      this.set({ value: text });
      return;
    }
    if (text === this.state.lastSavedValue || (!this.everSaved && text.trim() === '')) {
      this.cancelTimer();
      this.set({ value: text, errorMessage: null, status: this.state.saving ? 'pending' : this.restingStatus });
      return;
    }
    this.set({ value: text, errorMessage: null, status: 'pending' });
    this.schedule();
  };

  private save(sha?: string): void {
    this.cancelTimer();
    if (this.state.saving) return;
    const written = this.state.value;
    if (written === this.state.lastSavedValue || (!this.everSaved && written.trim() === '')) {
      this.flushRequested = false;
      this.set({ status: this.restingStatus });
      return;
    }
    const path = this.state.savedPath ?? this.options.resolvePath(written);
    const useSha = sha ?? this.lastSha;
    this.set({ saving: true, status: 'pending', errorMessage: null });
    const request: AutosaveWriteRequest = useSha ? { path, markdown: written, sha: useSha } : { path, markdown: written };
    let pending: Promise<AutosaveWriteResult>;
    try {
      pending = Promise.resolve(this.options.write(request));
    } catch (error) {
      pending = Promise.reject(error);
    }
    pending.then(
      (result) => this.succeeded(written, result),
      (error: unknown) => this.failed(error),
    );
  }

  private succeeded(written: string, result: AutosaveWriteResult): void {
    const firstSave = !this.everSaved;
    this.everSaved = true;
    this.lastSha = result.sha;
    const stored = result.mergedValue ?? written;
    let value = this.state.value;
    if (result.mergedValue !== undefined && result.mergedValue !== written) {
      value = threeWayMerge(written, value, result.mergedValue);
      this.options.onMergedValue?.(value);
    }
    const changed = value !== stored;
    this.set({ value, lastSavedValue: stored, savedPath: result.path, errorMessage: null, saving: false, status: changed ? 'pending' : 'saved' });
    if (firstSave) this.options.onFirstSave?.(result.path);
    if (!changed) {
      this.flushRequested = false;
    } else if (this.flushRequested) {
      this.save();
    } else {
      this.schedule();
    }
  }

  private failed(error: unknown): void {
    this.flushRequested = false;
    if (error instanceof DocumentWriteConflictError) {
      logger.warn(`${LOG} autosave conflict:`, { error: messageOf(error) });
      this.cancelTimer();
      this.set({ saving: false, status: 'conflict' });
      return;
    }
    logger.error(`${LOG} autosave failed:`, { error: messageOf(error) });
    this.set({ saving: false, status: 'error', errorMessage: messageOf(error) });
  }

  /** Saves now, and again at once for edits made meanwhile. */
  flush = (): void => {
    this.flushRequested = true;
    this.save();
  };

  /** Saves now, against version `sha` when given. */
  retry = (sha?: string): void => {
    this.save(sha);
  };

  /** Takes `text` as saved at version `sha`. */
  resolveTo = (text: string, sha: string): void => {
    this.cancelTimer();
    this.lastSha = sha;
    this.everSaved = true;
    this.set({ value: text, lastSavedValue: text, errorMessage: null, status: this.restingStatus });
  };

  /** Resolves once no write is running. */
  whenIdle(): Promise<void> {
    if (!this.state.saving) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  /** Flushes and waits until every write the flush started has ended. */
  async flushAndSettle(): Promise<void> {
    if (this.state.status !== 'conflict') this.flush();
    while (this.state.saving) await this.whenIdle();
  }

  /** The editor goes away: pending edits are written unless in conflict. */
  dispose(): void {
    if (this.state.status === 'conflict') {
      this.cancelTimer();
      return;
    }
    this.flush();
  }
}

export interface AutosaveHandle extends AutosaveState {
  onChange(text: string): void;
  flush(): void;
  retry(sha?: string): void;
  resolveTo(text: string, sha: string): void;
  machine: Autosave;
}

/** The save state machine of one mounted editor; the options are read at call time. */
export function useAutosave(options: AutosaveOptions): AutosaveHandle {
  const ref = useRef<Autosave | null>(null);
  ref.current ??= new Autosave(options);
  const machine = ref.current;
  machine.options = options;
  const state = useSyncExternalStore(machine.subscribe, () => machine.snapshot);
  useEffect(() => () => machine.dispose(), [machine]);
  return { ...state, onChange: machine.onChange, flush: machine.flush, retry: machine.retry, resolveTo: machine.resolveTo, machine };
}
