// The issue's activity: comments interleaved with branches, pushed commits and pull-request events,
// a filter between them, and the comment composer.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ReactionBar, ShareToChatDialog } from '../../app/chat';
import { CopyLinkButton, ShareOnDeviceButton } from '../../app/share/share-buttons';
import { trackShareEvent } from '../../app/share/metrics';
import { Send } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { MarkdownTextarea } from '../../app/ui/markdown-textarea';
import { toastStore } from '../../app/ui/toast';
import { UserAvatar } from '../../app/ui/user-avatar';
import { AGENT_COLOR } from '../../app/work/colors';
import { useIssueBranches, usePrLinks, usePullRequests } from '../../app/work/development';
import { resolveMember, useCurrentMember, useMemberDirectory } from '../../app/work/hooks';
import { useCommentReactions, useIssueDetail, useStatusOptions } from '../../app/work/issue-hooks';
import { groupReactions, type Issue, type ReactionGroup, type StatusOption, type TimelineEntry } from '../../app/work/issues';
import type { Member } from '../../app/work/records';
import { useSessionUser } from '../../app/work/session';
import { useAddIssueComment } from '../../app/work/issue-writes';
import { RelativeTime } from '../display/elements';
import { useBodyReferences, type BodyReferences } from '../display/body-references';
import { IssueMarkdownBody } from '../display/issue-markdown-body';
import { useIssueCommits } from './commits';
import { useMentionAutocomplete } from './mention-autocomplete';
import { useCommentReaction } from './reactions';
import { fileDropHandlers, UploadControls } from './upload-controls';
import { useIssueUploads } from './uploads';
import { buildIssueActivity, filterActivity, hasPendingUpload, pullRequestsOfIssue, type ActivityFilter, type ActivityItem } from './rules';

const FILTERS: readonly ActivityFilter[] = ['all', 'comments', 'development'];

/** Items rendered in the first pass of a long activity, and added in each later task. */
export const FIRST_ITEMS = 12;
export const MORE_ITEMS = 40;

/**
 * How many of `total` items to render: a first screenful at once, the rest in later tasks, each
 * after a painted frame, so that the page paints before a long history is all there. Starts over
 * when `key` changes.
 */
function useProgressiveCount(total: number, key: string): number {
  const [state, setState] = useState({ key, count: FIRST_ITEMS });
  const count = state.key === key ? state.count : FIRST_ITEMS;
  useEffect(() => {
    if (count >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setState({ key, count: count + MORE_ITEMS }), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [count, total, key]);
  return count;
}

/** A comment's link to copy, the device's share sheet and posting it into a conversation. */
function CommentShareControls({ issueId, commentId }: { issueId: string; commentId: string }) {
  const ts = useTranslations('ShareToChat');
  const [sharing, setSharing] = useState(false);
  const target = { kind: 'issue' as const, id: issueId, commentId };
  return (
    // Floats over the comment's corner: controls that appear when the pointer arrives must not push
    // the comment down under it, or a click already on its way lands beside its target.
    <div data-slot="comment-share" className="absolute top-1 right-1 flex items-center gap-0.5 rounded-md border border-border bg-background shadow-sm">
      <CopyLinkButton target={target} compact />
      <ShareOnDeviceButton target={target} />
      <Button type="button" size="icon" variant="ghost" aria-label={ts('title')} title={ts('title')} onClick={() => setSharing(true)}>
        <Send className="size-4" aria-hidden />
      </Button>
      {sharing && <ShareToChatDialog target={target} open onOpenChange={setSharing} />}
    </div>
  );
}

interface CommentReactionProps {
  groups: readonly ReactionGroup[];
  onToggle(emoji: string, reactedByMe: boolean): void;
}

interface CommentItemProps {
  entry: TimelineEntry;
  issueId: string;
  /** Read once by the list, not per comment: a long history stays cheap to render. */
  statuses: readonly StatusOption[];
  directory: readonly Member[];
  references: BodyReferences;
  reactions?: CommentReactionProps;
}

function CommentItem({ entry, issueId, statuses, directory, references, reactions }: CommentItemProps) {
  const t = useTranslations('IssuePage');
  // The share controls and the add-reaction button mount once the comment is first pointed at or
  // focused (reactions it has show at once): a long history stays light to render.
  const [revealed, setRevealed] = useState(false);
  const reveal = revealed ? {} : { onPointerEnter: () => setRevealed(true), onFocusCapture: () => setRevealed(true) };
  const author = resolveMember(directory, entry.authorId, entry.authorLogin);
  const name = author?.name ?? entry.authorLogin ?? '';
  return (
    <article
      data-slot="issue-comment"
      id={entry.commentId ? `issue-comment-${entry.commentId}` : undefined}
      tabIndex={-1}
      className="relative flex gap-3 rounded-md p-2"
      style={entry.bot ? { background: `${AGENT_COLOR}14` } : undefined}
      {...reveal}
    >
      <UserAvatar user={author ?? { name, agent: entry.bot }} size={28} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-xs">
          <span className="font-medium">{name}</span>
          {entry.bot && (
            <span className="rounded px-1 text-[10px] font-semibold" style={{ color: AGENT_COLOR, border: `1px solid ${AGENT_COLOR}` }}>
              {t('bot')}
            </span>
          )}
          <RelativeTime minutes={entry.agoMinutes} mode="localized" className="text-muted-foreground" />
          {entry.commentId && revealed && <CommentShareControls issueId={issueId} commentId={entry.commentId} />}
        </div>
        <IssueMarkdownBody body={entry.text} statuses={statuses} linkIndex={references.linkIndex} mentions={references.mentions} />
        {entry.commentId && reactions && (revealed || reactions.groups.length > 0) && (
          <div className="mt-1">
            <ReactionBar
              groups={reactions.groups}
              onToggle={reactions.onToggle}
              onPick={(emoji) => {
                const group = reactions.groups.find((entry) => entry.emoji === emoji);
                if (!group?.reactedByMe) reactions.onToggle(emoji, false);
              }}
            />
          </div>
        )}
      </div>
    </article>
  );
}

function DevelopmentItem({ item }: { item: Exclude<ActivityItem, { kind: 'comment' }> }) {
  const t = useTranslations('IssuePage');
  const [open, setOpen] = useState(false);
  let text: string;
  if (item.kind === 'branch_created') text = t('branchCreated', { name: item.name });
  else if (item.kind === 'commits_pushed') text = t('commitsPushed', { login: item.authorLogin, count: item.count });
  else if (item.kind === 'pr_opened') text = t('prOpened', { number: item.number, title: item.title });
  else text = t('prMerged', { number: item.number });
  return (
    <div data-slot="issue-dev-event" data-kind={item.kind} className="flex flex-col gap-1 px-2 py-1 text-xs text-muted-foreground">
      <div className="flex items-center gap-2">
        <span className="text-foreground">{text}</span>
        <RelativeTime minutes={item.agoMinutes} mode="localized" />
        {item.kind === 'commits_pushed' && item.count > 1 && (
          <button type="button" className="underline" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
            {t('showCommitMessages')}
          </button>
        )}
      </div>
      {item.kind === 'commits_pushed' && open && (
        <ul className="ml-4 list-disc">
          {item.headlines.map((headline, index) => (
            <li key={index}>{headline}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function IssueCommentComposer({ issue }: { issue: Issue }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const me = useCurrentMember();
  const add = useAddIssueComment(me);
  const statuses = useStatusOptions();
  const [text, setText] = useState('');
  const field = useRef<HTMLTextAreaElement | null>(null);
  const references = useBodyReferences(issue.projectId);
  const chatMembers = references.mentions;
  const members = useMemo(() => chatMembers.map((member) => ({ login: member.accountName, name: member.displayName || member.accountName, id: member.userId })), [chatMembers]);
  const mentions = useMentionAutocomplete(text, setText, field, members);
  const uploads = useIssueUploads(issue.issueId);
  const attach = (files: File[]) => uploads.onAttachFiles(files, { field, setDraft: (update) => setText(update) });
  const trimmed = text.trim();
  const canSend = trimmed !== '' && !add.isPending && !uploads.uploading && !hasPendingUpload(text);
  const send = () => {
    if (!canSend) return;
    add.mutate(
      { issueId: issue.issueId, body: trimmed },
      {
        onSuccess: () => {
          setText('');
          mentions.close();
          toastStore.getState().show(t('commentSent'));
        },
        onError: (error) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error'),
      },
    );
  };
  return (
    <div data-slot="issue-comment-composer" className="flex gap-3">
      <UserAvatar user={me} size={28} />
      <div className="relative flex min-w-0 flex-1 flex-col gap-2">
        <MarkdownTextarea
          ref={field}
          value={text}
          rows={3}
          aria-label={t('commentPlaceholder')}
          placeholder={t('commentPlaceholder')}
          renderPreview={(markdown) => <IssueMarkdownBody body={markdown} statuses={statuses} linkIndex={references.linkIndex} mentions={references.mentions} />}
          onChange={(event) => {
            setText(event.target.value);
            mentions.examine(event.target.value, event.target.selectionStart ?? event.target.value.length);
          }}
          onClick={(event) => mentions.examine(event.currentTarget.value, event.currentTarget.selectionStart ?? 0)}
          {...fileDropHandlers(attach)}
          onKeyDown={(event) => {
            if (mentions.onKeyDown(event)) return;
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              send();
            }
          }}
        />
        {mentions.open && (
          <ul role="listbox" aria-label={t('mentionList')} className="absolute left-0 top-full z-20 mt-1 w-64 rounded-md border border-border bg-popover p-1 shadow">
            {mentions.candidates.map((member, index) => (
              <li
                key={member.id}
                role="option"
                aria-selected={index === mentions.highlight}
                className={index === mentions.highlight ? 'rounded bg-accent px-2 py-1 text-sm' : 'px-2 py-1 text-sm'}
                onMouseDown={(event) => {
                  event.preventDefault();
                  mentions.choose(member);
                }}
              >
                {member.name} <span className="text-xs text-muted-foreground">@{member.login}</span>
              </li>
            ))}
          </ul>
        )}
        <div className="flex items-center justify-end gap-2">
          <div className="mr-auto min-w-0">
            <UploadControls pending={uploads.pending} failed={uploads.failed} onFiles={attach} />
          </div>
          <Button type="button" size="sm" disabled={!canSend} onClick={send}>
            {t('comment')}
          </Button>
        </div>
      </div>
    </div>
  );
}

export function IssueActivity({ issue, commentId, fromShare = false }: { issue: Issue; commentId?: string; fromShare?: boolean }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const detail = useIssueDetail(issue.issueId);
  const user = useSessionUser();
  const statuses = useStatusOptions();
  const directory = useMemberDirectory();
  const references = useBodyReferences(issue.projectId);
  const reactions = useCommentReactions(issue.issueId);
  const react = useCommentReaction(issue.issueId);
  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const reactionsOf = (id: string): CommentReactionProps => ({
    groups: groupReactions(
      reactions.filter((reaction) => reaction.commentId === id),
      user?.id,
    ),
    onToggle: (emoji, reactedByMe) => react.mutate({ commentId: id, emoji, add: !reactedByMe }, { onError: failed }),
  });
  const branches = useIssueBranches();
  const commits = useIssueCommits();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const [filter, setFilter] = useState<ActivityFilter>('all');
  useEffect(() => setFilter('all'), [issue.issueId, commentId]);

  const timeline = detail.data?.timeline;
  const items = useMemo(
    () =>
      buildIssueActivity({
        timeline: timeline ?? [],
        branches: branches.filter((branch) => branch.issueId === issue.issueId),
        commits: commits.filter((commit) => commit.issueId === issue.issueId),
        pullRequests: pullRequestsOfIssue(issue.issueId, links, pullRequests).map((entry) => entry.pr),
        now: Date.now(),
      }),
    [timeline, branches, commits, links, pullRequests, issue.issueId],
  );
  const shown = filterActivity(items, filter);
  const rendered = useProgressiveCount(shown.length, `${issue.issueId}:${filter}`);
  const linkedIndex = commentId ? shown.findIndex((item) => item.kind === 'comment' && item.entry.commentId === commentId) : -1;
  const visible = shown.slice(0, Math.max(rendered, linkedIndex + 1));

  // The linked comment: scrolled to the middle and focused once per comment id.
  const position = !commentId
    ? 'none'
    : detail.isLoading
      ? 'loading'
      : detail.isError
        ? 'error'
        : (timeline ?? []).some((entry) => entry.commentId === commentId)
          ? 'found'
          : 'missing';
  const scrolled = useRef<string | null>(null);
  const linkedShown = shown.some((item) => item.kind === 'comment' && item.entry.commentId === commentId);
  useEffect(() => {
    if (position !== 'found' || !linkedShown || scrolled.current === commentId) return;
    const element = document.getElementById(`issue-comment-${commentId}`);
    if (!element) return;
    scrolled.current = commentId ?? null;
    element.scrollIntoView?.({ block: 'center' });
    element.focus({ preventScroll: true });
  }, [position, linkedShown, commentId]);

  // Opened from a share link: the destination counts once per issue and comment, once the comment was found.
  const opened = useRef<string | null>(null);
  useEffect(() => {
    if (!fromShare) return;
    if (commentId && position !== 'found') return;
    const key = `${issue.issueId}:${commentId ?? ''}`;
    if (opened.current === key) return;
    opened.current = key;
    trackShareEvent('destination_opened', 'issue');
  }, [fromShare, commentId, position, issue.issueId]);

  return (
    <section data-slot="issue-activity" aria-label={t('activity')} className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold">{t('activity')}</h2>
        <div role="group" className="ml-auto flex gap-1">
          {FILTERS.map((entry) => (
            <Button key={entry} type="button" size="sm" variant={filter === entry ? 'secondary' : 'ghost'} aria-pressed={filter === entry} onClick={() => setFilter(entry)}>
              {t(`filter_${entry}`)}
            </Button>
          ))}
        </div>
      </div>
      {position === 'missing' && <p className="text-xs text-muted-foreground">{t('commentMissing')}</p>}
      {position === 'error' && (
        <div className="flex items-center gap-2 text-xs text-muted-foreground">
          <span>{t('commentCheckFailed')}</span>
          <Button type="button" size="sm" variant="outline" onClick={() => void detail.refetch()}>
            {t('tryAgain')}
          </Button>
        </div>
      )}
      {detail.isLoading && <p className="text-sm text-muted-foreground">{tc('loading')}</p>}
      <div className="flex flex-col gap-1">
        {visible.map((item, index) =>
          item.kind === 'comment' ? (
            <CommentItem
              key={item.entry.commentId ?? `new-${index}`}
              entry={item.entry}
              issueId={issue.issueId}
              statuses={statuses}
              directory={directory}
              references={references}
              reactions={item.entry.commentId ? reactionsOf(item.entry.commentId) : undefined}
            />
          ) : (
            <DevelopmentItem key={`${item.kind}-${index}`} item={item} />
          ),
        )}
      </div>
      <IssueCommentComposer issue={issue} />
    </section>
  );
}
