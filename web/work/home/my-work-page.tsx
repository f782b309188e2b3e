// My Work, the app's default page: a greeting, what agents recently said on the workspace's
// issues, and the issues assigned to the signed-in member.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentWorkspace, useCurrentWorkspaceProjectIds } from '../../app/context/hooks';
import { Link } from '../../app/router/nav-adapter';
import { useAgentFeed, type AgentFeedEntry } from '../../app/work/agent-sessions';
import { useCurrentMember, useMyProfile } from '../../app/work/hooks';
import { issuesAssignedTo, useIssuesQuery } from '../../app/work/issue-hooks';
import { RelativeTime } from '../display/elements';
import { IssueDisplayProvider } from '../display/display-context';
import { IssueRow } from '../display/issue-row';
import { feedOfProjects, greetingKey, greetingName } from './rules';

const HOUR_CHECK_MS = 60_000;

/** The local hour, checked every minute so the greeting turns with the day. */
function useLocalHour(): number | null {
  const [hour, setHour] = useState<number | null>(() => new Date().getHours());
  useEffect(() => {
    const timer = setInterval(() => setHour(new Date().getHours()), HOUR_CHECK_MS);
    return () => clearInterval(timer);
  }, []);
  return hour;
}

const FIRST_ROWS = 16;
const MORE_ROWS = 200;

/**
 * How many of `total` rows to render: a first screenful at once, the rest in batches after the
 * page has painted, so a long assignment list never holds up the first paint.
 */
function useProgressiveCount(total: number): number {
  const [shown, setShown] = useState(FIRST_ROWS);
  useEffect(() => {
    if (shown >= total) return;
    const timer = setTimeout(() => setShown((count) => count + MORE_ROWS), 0);
    return () => clearTimeout(timer);
  }, [shown, total]);
  return Math.min(shown, total);
}

const TAG_TEXT = { running: 'tagRunning', done: 'tagDone', review: 'tagReview' } as const;

function FeedEntry({ entry }: { entry: AgentFeedEntry }) {
  const t = useTranslations('WorkHome');
  return (
    <li>
      <Link
        href={`/issues/${entry.issueId}`}
        data-slot="agent-feed-entry"
        data-tag={entry.tag.label}
        className="flex items-start gap-2 rounded-md px-3 py-2 text-sm no-underline hover:bg-accent/50"
      >
        <span aria-hidden className="mt-0.5 text-primary">
          ✦
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span data-slot="agent-feed-text" className="line-clamp-2">
            {entry.text}
          </span>
          <span className="text-xs text-muted-foreground">
            <span data-slot="agent-feed-ref" className="font-mono">
              {entry.ref}
            </span>
            {' · '}
            <RelativeTime minutes={entry.agoMinutes} mode="localized" />
          </span>
        </span>
        <span
          data-slot="agent-feed-tag"
          className="shrink-0 rounded px-1.5 py-0.5 text-xs font-medium"
          style={{ color: entry.tag.color, backgroundColor: `${entry.tag.color}26` }}
        >
          {t(TAG_TEXT[entry.tag.label])}
        </span>
      </Link>
    </li>
  );
}

function Section({ title, slot, children }: { title: string; slot: string; children: ReactNode }) {
  return (
    <section data-slot={slot} aria-label={title} className="flex flex-col gap-2">
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      {children}
    </section>
  );
}

/** The default page; `banner` is what the shell shows below the greeting, when it has something. */
export function MyWorkPage({ banner }: { banner?: ReactNode }) {
  const t = useTranslations('WorkHome');
  const hour = useLocalHour();
  const [profile] = useMyProfile();
  const workspace = useCurrentWorkspace();
  const projectIds = useCurrentWorkspaceProjectIds();
  const member = useCurrentMember();
  const { issues } = useIssuesQuery();
  const feed = useAgentFeed();
  const guest = workspace?.external === true;

  const entries = useMemo(() => (guest ? [] : feedOfProjects(feed, projectIds)), [guest, feed, projectIds]);
  const assigned = useMemo(() => issuesAssignedTo(issues, member, projectIds), [issues, member, projectIds]);
  const rows = useProgressiveCount(assigned.length);

  return (
    <IssueDisplayProvider>
      <div data-slot="my-work" className="mx-auto flex w-full max-w-[820px] flex-col gap-6 px-5 py-8">
        <header className="flex flex-col gap-1">
          <h1 data-slot="greeting" className="text-2xl font-semibold">
            {t(greetingKey(hour), { name: greetingName(profile?.greetingName, profile?.email) })}
          </h1>
          <p className="text-sm text-muted-foreground">{t('subtitle')}</p>
        </header>
        {banner}
        {!guest && (
          <Section title={t('agentActivity')} slot="agent-feed">
            {entries.length === 0 ? (
              <p className="px-3 text-sm text-muted-foreground">{t('noAgentActivity')}</p>
            ) : (
              <ul className="flex flex-col rounded-lg border border-border bg-card py-1">
                {entries.map((entry, at) => (
                  <FeedEntry key={`${entry.issueId}:${at}`} entry={entry} />
                ))}
              </ul>
            )}
          </Section>
        )}
        <Section title={t('assignedToYou')} slot="assigned">
          {assigned.length === 0 ? (
            <p className="px-3 text-sm text-muted-foreground">{t('noAssigned')}</p>
          ) : (
            <div className="rounded-lg border border-border bg-card">
              {assigned.slice(0, rows).map((issue) => (
                <IssueRow key={issue.id} issue={issue} showRepo={false} showTime={false} />
              ))}
            </div>
          )}
        </Section>
      </div>
    </IssueDisplayProvider>
  );
}
