// The project-wide backlog order: text keys over "0"-"9" then "a"-"z", read as base-36 fractions
// and compared as plain text, so that one move usually rewrites a single issue.
import type { Issue } from '../../app/work/issues';

const DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz';
const BASE = DIGITS.length;
const VALID_RANK = /^[0-9a-z]*[1-9a-z]$/;

/**
 * Whether a stored rank can be used as one. An empty key, other characters or a trailing "0"
 * count as no rank: no key lies between "a" and "a0", so such a key cannot keep its neighbours apart.
 */
export const isUsableRank = (rank: string | null | undefined): rank is string => typeof rank === 'string' && VALID_RANK.test(rank);

const digitAt = (key: string, index: number) => DIGITS.indexOf(key[index]);

/**
 * A key strictly between `lower` and `upper` (null: unbounded on that side). Bounds that are not
 * usable ranks, or not in order, are treated as missing.
 */
export function rankBetween(lower: string | null, upper: string | null): string {
  const low = isUsableRank(lower) ? lower : '';
  let high = isUsableRank(upper) && upper > low ? upper : null;
  let out = '';
  for (let index = 0; ; index++) {
    const lowDigit = index < low.length ? digitAt(low, index) : 0;
    const highDigit = high !== null && index < high.length ? digitAt(high, index) : BASE;
    if (lowDigit === highDigit) {
      out += DIGITS[lowDigit];
      continue;
    }
    const middle = Math.floor((lowDigit + highDigit) / 2);
    if (middle !== lowDigit) return out + DIGITS[middle];
    out += DIGITS[lowDigit];
    high = null;
  }
}

export interface RankWrite {
  id: string;
  rank: string;
}

/**
 * The rank writes after `movedId` took its place in a lane's final order: only the moved item
 * when the others are ranked in strictly increasing order, else one repair pass from the top.
 */
export function rerankAfterMove(orderedIds: readonly string[], movedId: string, rankOf: (id: string) => string | null | undefined): RankWrite[] {
  const ranks = orderedIds.map((id) => {
    const rank = rankOf(id);
    return isUsableRank(rank) ? rank : null;
  });
  const movedAt = orderedIds.indexOf(movedId);
  if (movedAt < 0) return [];
  let ordered = true;
  let previous: string | null = null;
  for (let index = 0; index < orderedIds.length && ordered; index++) {
    if (index === movedAt) continue;
    const rank = ranks[index];
    if (rank === null || (previous !== null && rank <= previous)) ordered = false;
    previous = rank;
  }
  if (ordered) {
    const before = movedAt > 0 ? ranks[movedAt - 1] : null;
    const after = movedAt < orderedIds.length - 1 ? ranks[movedAt + 1] : null;
    return [{ id: movedId, rank: rankBetween(before, after) }];
  }
  // The moved item's old rank says nothing about its new place: it counts as unranked.
  ranks[movedAt] = null;
  const writes: RankWrite[] = [];
  let remembered: string | null = null;
  for (let index = 0; index < orderedIds.length; index++) {
    const rank = ranks[index];
    if (rank !== null && (remembered === null || rank > remembered)) {
      remembered = rank;
      continue;
    }
    let upper: string | null = null;
    for (let next = index + 1; next < orderedIds.length; next++) {
      const candidate = ranks[next];
      if (candidate !== null && (remembered === null || candidate > remembered)) {
        upper = candidate;
        break;
      }
    }
    const written = rankBetween(remembered, upper);
    writes.push({ id: orderedIds[index], rank: written });
    remembered = written;
  }
  return writes;
}

/** Ranked issues first by rank, then the unranked; ties newest created first, then by id. */
export function sortByBacklogRank<T extends Pick<Issue, 'id' | 'backlogRank' | 'createdIso'>>(issues: readonly T[]): T[] {
  return [...issues].sort((a, b) => {
    const rankA = isUsableRank(a.backlogRank) ? a.backlogRank : null;
    const rankB = isUsableRank(b.backlogRank) ? b.backlogRank : null;
    if (rankA !== rankB) {
      if (rankA === null) return 1;
      if (rankB === null) return -1;
      return rankA < rankB ? -1 : 1;
    }
    const createdA = a.createdIso ?? '';
    const createdB = b.createdIso ?? '';
    if (createdA !== createdB) return createdA < createdB ? 1 : -1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}
