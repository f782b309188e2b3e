// What the shared editor's frame says and offers, from the state of its parts. First match wins.

export type FrameMessage =
  | 'checkpointReviewFailed'
  | 'copyDraftFailed'
  | 'durabilityError'
  | 'detachedRecoveryNotice'
  | 'snapshotRecoveryNotice'
  | 'serverRecoveryNotice'
  | 'movedWithUnsaved'
  | 'loadStateError';

export interface FrameFacts {
  /** A review failed while none is shown. */
  reviewFailed: boolean;
  copyFailed: boolean;
  closeFailed: boolean;
  /** The durable document cannot be opened, but its id is known. */
  detached: boolean;
  outboxDraft: string | null;
  snapshotDraft: string | null;
  movedDraft: string | null;
  serverDraft: string | null;
  moved: boolean;
  loadFailed: boolean;
  durableError: boolean;
}

export function frameMessage(f: FrameFacts): FrameMessage | null {
  if (f.reviewFailed) return 'checkpointReviewFailed';
  if (f.copyFailed) return 'copyDraftFailed';
  if (f.closeFailed) return 'durabilityError';
  const anyDraft = f.outboxDraft !== null || f.snapshotDraft !== null || f.movedDraft !== null || f.serverDraft !== null;
  if (f.detached && anyDraft) return 'detachedRecoveryNotice';
  if (f.outboxDraft !== null || f.snapshotDraft !== null) return 'snapshotRecoveryNotice';
  if (f.serverDraft !== null) return 'serverRecoveryNotice';
  if (f.moved) return 'movedWithUnsaved';
  if (f.loadFailed) return 'loadStateError';
  if (f.durableError) return 'durabilityError';
  return null;
}

export type RecoveryKind = 'outbox' | 'snapshot' | 'moved' | 'server';

export interface RecoveryChoice {
  kind: RecoveryKind;
  value: string;
  /** Only copying is offered: the draft cannot go back into the document. */
  copyOnly: boolean;
}

/** The draft the frame shows: the outbox's, else the snapshot's, the moved one, the server's. */
export function recoveryChoice(f: Pick<FrameFacts, 'detached' | 'outboxDraft' | 'snapshotDraft' | 'movedDraft' | 'serverDraft'>): RecoveryChoice | null {
  const order: Array<[RecoveryKind, string | null]> = [
    ['outbox', f.outboxDraft],
    ['snapshot', f.snapshotDraft],
    ['moved', f.movedDraft],
    ['server', f.serverDraft],
  ];
  const found = order.find(([, value]) => value !== null);
  if (!found) return null;
  return { kind: found[0], value: found[1] as string, copyOnly: f.detached || found[0] === 'server' };
}
