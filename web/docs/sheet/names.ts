// Names the sheet editor gives columns and conflict copies.

/** A, B, …, Z, AA, AB, … for 0, 1, …, 25, 26, 27, … */
export function columnName(index: number): string {
  let n = Math.floor(index) + 1;
  let name = '';
  while (n > 0) {
    const rest = (n - 1) % 26;
    name = String.fromCharCode(65 + rest) + name;
    n = Math.floor((n - 1) / 26);
  }
  return name;
}

/**
 * The path with "-conflict-copy" before its extension, numbered from 2 when
 * that is taken (compared without regard to case).
 */
export function conflictCopyPath(path: string, existingPaths: Iterable<string>): string {
  const slash = path.lastIndexOf('/');
  const dir = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  const taken = new Set<string>();
  for (const p of existingPaths) taken.add(p.toLowerCase());
  const first = `${dir}${base}-conflict-copy${ext}`;
  if (!taken.has(first.toLowerCase())) return first;
  for (let n = 2; ; n += 1) {
    const candidate = `${dir}${base}-conflict-copy-${n}${ext}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}
