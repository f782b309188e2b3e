import type { CanvasOutboxEntry, CanvasOutboxStore } from './storage';

/**
 * The device outbox of one canvas generation: updates are appended before
 * they are sent and leave strictly in order, each removed only after the
 * service accepted it. Every read-modify-write runs in one chain, in call
 * order; the drain is single-flight.
 */
export class CanvasOutbox {
  entries: CanvasOutboxEntry[] = [];
  private mutations: Promise<unknown> = Promise.resolve();
  private flushing: Promise<void> | null = null;

  private constructor(
    private readonly store: CanvasOutboxStore,
    private readonly send: (entry: CanvasOutboxEntry) => Promise<void>,
  ) {}

  static async open(store: CanvasOutboxStore, send: (entry: CanvasOutboxEntry) => Promise<void>): Promise<CanvasOutbox> {
    const outbox = new CanvasOutbox(store, send);
    outbox.entries = await store.load();
    return outbox;
  }

  /** Runs one mutation after every earlier one, whatever their outcome. */
  private serialize<T>(step: () => Promise<T>): Promise<T> {
    const run = this.mutations.then(step, step);
    this.mutations = run.catch(() => undefined);
    return run;
  }

  enqueue(entry: CanvasOutboxEntry): Promise<void> {
    return this.serialize(async () => {
      const refuse = () => new Error('Invalid or duplicate canvas operation');
      if (!entry || typeof entry.id !== 'string' || entry.id === '' || typeof entry.update !== 'string' || entry.update === '') throw refuse();
      let appended: CanvasOutboxEntry[] = [];
      await this.store.update((old) => {
        if (old.some((e) => e.id === entry.id)) throw refuse();
        appended = [...old, { ...entry }];
        return appended;
      });
      this.entries = appended;
    });
  }

  /** Copies of the stored entries, in order. */
  snapshot(): Promise<CanvasOutboxEntry[]> {
    return this.serialize(async () => {
      this.entries = await this.store.load();
      return this.entries.map((e) => ({ ...e }));
    });
  }

  /** Delivers every stored entry in order; a failed send ends the drain and leaves that entry and the later ones. */
  flush(): Promise<void> {
    this.flushing ??= this.drain().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  private async drain(): Promise<void> {
    for (;;) {
      const first = await this.serialize(async () => {
        this.entries = await this.store.load();
        return this.entries[0];
      });
      if (!first) return;
      await this.send({ ...first });
      await this.serialize(async () => {
        let left: CanvasOutboxEntry[] = [];
        await this.store.update((old) => (left = old.filter((e) => e.id !== first.id)));
        this.entries = left;
      });
    }
  }
}
