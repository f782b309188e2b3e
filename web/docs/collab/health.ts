// Health of the live channels of one collaborative join: whether all are subscribed, whether one
// failed, and how many times a failed channel came back (callers catch up on missed updates then).

export interface ChannelHealth {
  healthy: boolean;
  failed: boolean;
  reconnects: number;
}

export const INITIAL_HEALTH: ChannelHealth = { healthy: false, failed: false, reconnects: 0 };

export class HealthTracker {
  private subscribed = new Set<string>();
  private failedSet = new Set<string>();
  private reconnects = 0;
  private last: ChannelHealth = INITIAL_HEALTH;

  constructor(
    private readonly names: readonly string[],
    private readonly onChange: (health: ChannelHealth) => void,
  ) {}

  /** A status callback of one channel; returns true when the reported health changed. */
  update(name: string, status: string): boolean {
    if (status === 'SUBSCRIBED') {
      this.subscribed.add(name);
      if (this.failedSet.delete(name)) this.reconnects += 1;
    } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
      this.subscribed.delete(name);
      this.failedSet.add(name);
    } else {
      return false;
    }
    const next: ChannelHealth = {
      healthy: this.names.every((n) => this.subscribed.has(n)),
      failed: this.failedSet.size > 0,
      reconnects: this.reconnects,
    };
    if (next.healthy === this.last.healthy && next.failed === this.last.failed && next.reconnects === this.last.reconnects) return false;
    this.last = next;
    this.onChange(next);
    return true;
  }

  get health(): ChannelHealth {
    return this.last;
  }
}
