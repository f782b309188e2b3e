// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { UpdateMetadata } from '../collab/codecs';
import { frameMessage, recoveryChoice, type FrameFacts } from './frame-state';
import { DurableGate, type GateHost } from './gate';

const PATH = 'docs/a.md';

interface Probe {
  host: GateHost;
  log: string[];
  accepted: UpdateMetadata | null;
  halted: boolean;
  release(): void;
}

/** A host whose outbox answers `canMove` once released (checks wait for it). */
function probe(opts: { accepted?: UpdateMetadata | null; restored?: number | null; canMove?: boolean | Error }): Probe {
  let release = () => {};
  const gateOpen = new Promise<void>((r) => (release = r));
  const p: Probe = {
    log: [],
    accepted: opts.accepted ?? null,
    halted: false,
    release: () => release(),
    host: {
      path: PATH,
      flush: () => p.log.push('flush'),
      halted: () => p.halted,
      accepted: () => p.accepted,
      restoredEpoch: () => opts.restored ?? null,
      canMoveAlong: async () => {
        await gateOpen;
        if (opts.canMove instanceof Error) throw opts.canMove;
        return opts.canMove ?? true;
      },
      accept: (m, apply) => {
        p.accepted = m;
        apply?.();
        p.log.push(`accept ${m.clientPath}@${m.pathEpoch}${apply ? '' : ' snapshot'}`);
      },
      moved: (to) => {
        p.halted = true;
        p.log.push(`moved ${to}`);
      },
      stop: () => {
        p.halted = true;
        p.log.push('stop');
      },
      checking: (running) => p.log.push(running ? 'checking' : 'checked'),
    },
  };
  return p;
}

const m = (pathEpoch: number, clientPath = PATH): UpdateMetadata => ({ clientPath, pathEpoch });

describe('durable updates and snapshots through the gate', () => {
  it.each([
    ['an older epoch is ignored', { accepted: m(3) }, m(2), ['flush']],
    ['an older epoch at another path is ignored too', { accepted: m(3) }, m(2, 'docs/b.md'), ['flush']],
    ['the same epoch is applied at once', { accepted: m(3) }, m(3), ['flush', 'accept docs/a.md@3']],
    ['an unknown epoch is applied at once', {}, m(7), ['flush', 'accept docs/a.md@7']],
    ['the epoch restored by the outbox counts as known', { restored: 4 }, m(3), ['flush']],
    ['another path means the document moved', { accepted: m(3) }, m(3, 'docs/b.md'), ['flush', 'moved docs/b.md']],
    ['a higher epoch with unsent entries stops editing', { accepted: m(3), canMove: false }, m(4), ['flush', 'checking', 'stop', 'checked']],
    ['a higher epoch with everything sent is applied after the check', { accepted: m(3), canMove: true }, m(4), ['flush', 'checking', 'accept docs/a.md@4', 'checked']],
    ['a failing check stops editing', { accepted: m(3), canMove: new Error('storage gone') }, m(4), ['flush', 'checking', 'stop', 'checked']],
  ] as const)('%s', async (_name, opts, incoming, expected) => {
    const p = probe(opts);
    const gate = new DurableGate(p.host);
    let applied = 0;
    gate.receive(incoming, () => applied++);
    p.release();
    await gate.settled();
    expect(p.log).toEqual(expected);
    expect(applied).toBe(p.log.some((l) => l.startsWith('accept')) ? 1 : 0);
  });

  it('keeps arrival order behind a running check, and skips a check made outdated meanwhile', async () => {
    const p = probe({ accepted: m(3) });
    const gate = new DurableGate(p.host);
    gate.receive(m(5), () => {});
    // Same epoch as known now, but it came after the check: it waits its turn.
    gate.receive(m(3), null);
    gate.receive(m(4), () => {});
    expect(p.log).toEqual(['flush', 'checking', 'flush', 'flush']);
    p.release();
    await gate.settled();
    // 5 is accepted first; the snapshot at 3 and the update at 4 are then older than what is known.
    expect(p.log).toEqual(['flush', 'checking', 'flush', 'flush', 'accept docs/a.md@5', 'checked']);
  });

  it('applies nothing once halted', async () => {
    const p = probe({ accepted: m(1) });
    p.halted = true;
    const gate = new DurableGate(p.host);
    gate.receive(m(1), () => {});
    gate.receive(m(2), () => {});
    p.release();
    await gate.settled();
    expect(p.log).toEqual(['flush', 'flush']);
  });
});

const none: FrameFacts = {
  reviewFailed: false,
  copyFailed: false,
  closeFailed: false,
  detached: false,
  outboxDraft: null,
  snapshotDraft: null,
  movedDraft: null,
  serverDraft: null,
  moved: false,
  loadFailed: false,
  durableError: false,
};

describe('what the frame says', () => {
  it.each([
    ['nothing wrong', {}, null],
    ['a failed review beats everything', { reviewFailed: true, copyFailed: true, closeFailed: true, detached: true, outboxDraft: 'x' }, 'checkpointReviewFailed'],
    ['a failed copy beats a failed close', { copyFailed: true, closeFailed: true }, 'copyDraftFailed'],
    ['a failed close beats the drafts', { closeFailed: true, outboxDraft: 'x' }, 'durabilityError'],
    ['detached with a server draft', { detached: true, serverDraft: 's', loadFailed: true }, 'detachedRecoveryNotice'],
    ['detached without any draft falls to the load failure', { detached: true, loadFailed: true }, 'loadStateError'],
    ['an outbox draft', { outboxDraft: 'o', serverDraft: 's' }, 'snapshotRecoveryNotice'],
    ['a snapshot draft beats the move', { snapshotDraft: 'd', moved: true, movedDraft: 'm' }, 'snapshotRecoveryNotice'],
    ['a server draft (not detached)', { serverDraft: 's', loadFailed: true }, 'serverRecoveryNotice'],
    ['moved', { moved: true, movedDraft: 'm', durableError: true }, 'movedWithUnsaved'],
    ['loading failed beats the durable error', { loadFailed: true, durableError: true }, 'loadStateError'],
    ['the durable document failed', { durableError: true }, 'durabilityError'],
  ] as const)('%s', (_name, facts, expected) => {
    expect(frameMessage({ ...none, ...facts })).toBe(expected);
  });

  it.each([
    ['none', {}, null],
    ['outbox first, resumable', { outboxDraft: 'o', snapshotDraft: 's', movedDraft: 'm', serverDraft: 'v' }, { kind: 'outbox', value: 'o', copyOnly: false }],
    ['outbox when detached is copy-only', { detached: true, outboxDraft: 'o' }, { kind: 'outbox', value: 'o', copyOnly: true }],
    ['snapshot before moved', { snapshotDraft: 's', movedDraft: 'm' }, { kind: 'snapshot', value: 's', copyOnly: false }],
    ['moved before server', { movedDraft: 'm', serverDraft: 'v' }, { kind: 'moved', value: 'm', copyOnly: false }],
    ['server alone is copy-only', { serverDraft: '' }, { kind: 'server', value: '', copyOnly: true }],
  ] as const)('recovery value: %s', (_name, facts, expected) => {
    expect(recoveryChoice({ ...none, ...facts })).toEqual(expected);
  });
});
