import type { UpdateMetadata } from '../collab/codecs';
import { relocationDecision } from '../collab/durable';

// The gate in front of the shared document for what the cloud relays: durable updates and
// snapshots are applied strictly in arrival order. One of the current path and epoch is taken at
// once; one of a newer epoch first waits for a relocation check (may local changes move along?).

export interface GateHost {
  /** The path the editor opened. */
  readonly path: string;
  /** Sends the pending edit batch. */
  flush(): void;
  /** A recovery draft or the moved notice is showing: nothing more is applied. */
  halted(): boolean;
  /** The metadata last accepted, or null. */
  accepted(): UpdateMetadata | null;
  /** The epoch the outbox confirmed at opening, or null. */
  restoredEpoch(): number | null;
  /** Whether every local change is sent (outbox saved and empty). */
  canMoveAlong(): Promise<boolean>;
  /** Applies the update (if any) and records the metadata as accepted. */
  accept(metadata: UpdateMetadata, apply: (() => void) | null): void;
  /** The document now lives at another path. */
  moved(toPath: string): void;
  /** Local changes cannot follow a newer epoch: stop editing and show the text as a draft. */
  stop(): void;
  /** A relocation check runs (true) or the last one ended (false). */
  checking(running: boolean): void;
}

export class DurableGate {
  private chain: Promise<void> = Promise.resolve();
  private queued = 0;

  constructor(private readonly host: GateHost) {}

  private knownEpoch(): number | null {
    return this.host.accepted()?.pathEpoch ?? this.host.restoredEpoch();
  }

  /** A durable update (with its `apply`) or a snapshot (`apply` null) arrived. */
  receive(metadata: UpdateMetadata, apply: (() => void) | null): void {
    const host = this.host;
    host.flush();
    if (host.halted()) return;
    const known = this.knownEpoch();
    if (known !== null && metadata.pathEpoch < known) return;
    if (metadata.clientPath !== host.path) {
      host.moved(metadata.clientPath);
      return;
    }
    if (this.queued === 0 && (known === null || metadata.pathEpoch === known)) {
      host.accept(metadata, apply);
      return;
    }
    this.queued += 1;
    if (this.queued === 1) host.checking(true);
    this.chain = this.chain
      .then(async () => {
        const accepted = host.accepted();
        if (host.halted() || (accepted && accepted.pathEpoch > metadata.pathEpoch)) return;
        const canMove = await host.canMoveAlong();
        if (host.halted()) return;
        const epoch = this.knownEpoch();
        const knownMeta = host.accepted() ?? (epoch === null ? null : { clientPath: host.path, pathEpoch: epoch });
        const decision = relocationDecision(host.path, knownMeta, metadata, canMove);
        if (decision === 'ignore') return;
        if (decision === 'relocate') {
          host.moved(metadata.clientPath);
          return;
        }
        if (!canMove || decision === 'recover') {
          host.stop();
          return;
        }
        host.accept(metadata, apply);
      })
      .catch(() => {
        if (!host.halted()) host.stop();
      })
      .finally(() => {
        this.queued -= 1;
        if (this.queued === 0) host.checking(false);
      });
  }

  /** Settles once every queued check ended. */
  settled(): Promise<void> {
    return this.chain;
  }
}
