// The mention grammar of stored message text: "@" and a name of ASCII letters, digits, "_" and
// "-", where the at sign starts the text or follows anything but an ASCII letter or digit.

export const MENTION_PATTERN = /(?<![A-Za-z0-9])@([A-Za-z0-9_-]+)/g;

export type MentionRun = { type: 'text'; value: string } | { type: 'mention'; value: string };

export interface MentionMember {
  accountName: string;
  displayName: string;
}

export function mentionRuns(text: string): MentionRun[] {
  const runs: MentionRun[] = [];
  let last = 0;
  for (const match of text.matchAll(MENTION_PATTERN)) {
    const at = match.index ?? 0;
    if (at > last) runs.push({ type: 'text', value: text.slice(last, at) });
    runs.push({ type: 'mention', value: match[1] });
    last = at + match[0].length;
  }
  if (last < text.length) runs.push({ type: 'text', value: text.slice(last) });
  return runs;
}

/** Lower-case account name to the name shown in a chip (the account name when the display name is blank). */
export function mentionDisplayNames(members: readonly MentionMember[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const member of members) names.set(member.accountName.toLowerCase(), member.displayName.trim() || member.accountName);
  return names;
}
