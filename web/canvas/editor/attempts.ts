/**
 * Operation ids of the page's reviewed writes. Every review (an import, a
 * restored version) gets one id when it is formed; its first attempt checks
 * the revision the user reviewed, and every later attempt of the same review
 * resends that id as a retry, so the service applies the intent once. A
 * conflict resolution is keyed by what the user confirms (the checkbox and
 * the text): the same key repeats the previous attempt, a changed key is a
 * new intent with a new id and a fresh revision check.
 */

export interface ReviewedWrite {
  operationId: string;
  /** Attempts already sent for this review. */
  sent: number;
}

export interface WriteAttempt {
  operationId: string;
  retrying: boolean;
}

/** The next attempt of a review; the review records that it was sent. */
export function nextReviewAttempt(review: ReviewedWrite): WriteAttempt {
  const attempt = { operationId: review.operationId, retrying: review.sent > 0 };
  review.sent += 1;
  return attempt;
}

export interface ConflictAttemptKey {
  key: string;
  operationId: string;
}

/** The attempt of a resolution after `previous`: reused id and retry for the same checkbox and text, else a new id. */
export function conflictAttempt(previous: ConflictAttemptKey | null, accepted: boolean, text: string, newId: () => string):
  { attempt: ConflictAttemptKey; retrying: boolean } {
  const key = JSON.stringify([accepted, text]);
  if (previous && previous.key === key) return { attempt: previous, retrying: true };
  return { attempt: { key, operationId: newId() }, retrying: false };
}
