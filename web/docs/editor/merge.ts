import { diff_match_patch } from 'diff-match-patch';

/**
 * Merges two edits of one text: `theirs`' changes against `base`, applied to
 * `mine`. Patches that do not apply cleanly are dropped; what did apply stays.
 */
export function threeWayMerge(base: string, mine: string, theirs: string): string {
  if (mine === theirs || theirs === base) return mine;
  if (mine === base) return theirs;
  const dmp = new diff_match_patch();
  const patches = dmp.patch_make(base, theirs);
  return dmp.patch_apply(patches, mine)[0];
}
