// The Markdown of issue bodies and comments: GitHub extensions, no raw HTML, mentions, issue and
// pull-request references as chips, wiki links, and attachments loaded through the cloud.
import { Children, createContext, memo, useContext, useMemo, useState, type ComponentProps, type ElementType, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { MARKDOWN_BLOCKS, MessageTextRun } from '../../app/chat/message-body';
import type { MentionMember } from '../../app/chat/mentions';
import { errorMessage } from '../../app/desktop/bridge';
import { fileKindForPath } from '../../app/docs/paths';
import { saveBytes } from '../../app/files/save';
import { logger } from '../../app/log/logger';
import { cn } from '../../app/ui/cn';
import { attachmentRequest, fetchAttachmentBlob, useIssueAttachmentUrl } from '../../app/work/issue-hooks';
import type { StatusOption } from '../../app/work/issues';
import { workClient } from '../../app/work/session';
import { IssueChip, PullRequestChip } from './elements';
import { resolveGithubAddress, splitReferences, type PrLinkIndex, type ReferenceRun } from './signals';
import { RemoteMedia } from '../../app/ui/remote-media';

const REMARK_PLUGINS = [remarkGfm];
const NO_MEMBERS: readonly MentionMember[] = [];
const LIVE_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);
const WIKI_PREFIX = '#wiki:';
const VIDEO = /\.(mp4|webm|mov|m4v)$/i;

/** The address kept for a link or image: http, https and mailto only (and the wiki links made here). */
export function liveUrl(url: string): string {
  if (url.startsWith(WIKI_PREFIX)) return url;
  try {
    return LIVE_PROTOCOLS.has(new URL(url).protocol) ? url : '';
  } catch {
    return '';
  }
}

/** Double-bracket wiki links as Markdown links the renderer knows (outside code spans and blocks). */
export function markWikiLinks(body: string): string {
  let fenced = false;
  return body
    .split('\n')
    .map((line) => {
      if (/^\s*(```|~~~)/.test(line)) {
        fenced = !fenced;
        return line;
      }
      if (fenced) return line;
      return line
        .split(/(`[^`]*`)/)
        .map((part, index) =>
          index % 2 === 1 ? part : part.replace(/\[\[([^\][\n|]+)(?:\|([^\][\n]+))?\]\]/g, (_all, name: string, label?: string) => `[${label ?? name}](${WIKI_PREFIX}${encodeURIComponent(name.trim())})`),
        )
        .join('');
    })
    .join('\n');
}

/** Whether an address (query and fragment ignored) or its alt text names a video file. */
export function isVideoAddress(src: string, alt: string | undefined): boolean {
  const path = src.split(/[?#]/)[0];
  return VIDEO.test(path) || VIDEO.test(alt ?? '');
}

function sessionLoader() {
  return {
    accessToken: async () => {
      const { data, error } = await workClient().auth.getSession();
      if (error) throw error;
      return data.session?.access_token ?? null;
    },
  };
}

/**
 * A link to an attachment the cloud serves: a click saves the file under its label. The bytes are
 * never opened as a page (the app's origin would run what the server sent), and their type comes
 * from the label's file kind, not from the server.
 */
function AttachmentButton({ request, children, label }: { request: string; children: ReactNode; label: string }) {
  const open = async () => {
    try {
      saveBytes(label, await fetchAttachmentBlob(request, sessionLoader()));
    } catch (error) {
      logger.error('[work-ui] open issue attachment failed:', { error: errorMessage(error) });
    }
  };
  return (
    <button type="button" data-slot="attachment-link" className="text-primary underline underline-offset-2" onClick={() => void open()}>
      {children}
    </button>
  );
}

function AttachmentMedia({ src, alt }: { src: string; alt?: string }) {
  const url = useIssueAttachmentUrl(src, alt && fileKindForPath(alt) ? alt : src);
  const [loaded, setLoaded] = useState(false);
  if (!url) return <span data-slot="attachment-loading" className="inline-block h-24 w-40 animate-pulse rounded bg-muted" />;
  if (isVideoAddress(src, alt)) return <video data-slot="issue-video" src={url} controls className="max-w-full rounded" />;
  return (
    <>
      {!loaded && <span data-slot="attachment-loading" className="inline-block h-24 w-40 animate-pulse rounded bg-muted" />}
      <img src={url} alt={alt ?? ''} className={cn('h-auto max-w-full rounded', !loaded && 'hidden')} onLoad={() => setLoaded(true)} />
    </>
  );
}

function ReferenceChip({ run, statuses, org }: { run: ReferenceRun; statuses?: readonly StatusOption[]; org: string }) {
  if (run.type === 'issue') return <IssueChip issue={run.issue} status={statuses?.find((status) => status.key === run.issue.statusKey)} />;
  if (run.type === 'pr') return <PullRequestChip pr={run.pr} org={org} />;
  return <>{run.value}</>;
}

const textOf = (children: ReactNode): string | null => {
  const list = Children.toArray(children);
  return list.length === 1 && typeof list[0] === 'string' ? list[0] : null;
};

type Tag = 'p' | 'h1' | 'h2' | 'h3' | 'h4' | 'em' | 'strong' | 'del' | 'li' | 'td' | 'th';

const TAG_CLASSES: Record<Tag, string> = {
  p: 'mb-2 whitespace-pre-wrap last:mb-0',
  h1: 'mt-3 mb-2 text-xl font-semibold first:mt-0',
  h2: 'mt-3 mb-2 text-lg font-semibold first:mt-0',
  h3: 'mt-2 mb-1 text-base font-semibold first:mt-0',
  h4: 'mt-2 mb-1 text-sm font-semibold first:mt-0',
  em: 'italic',
  strong: 'font-semibold',
  del: 'line-through',
  li: 'whitespace-pre-wrap [&>p]:mb-0',
  td: 'border border-border px-2 py-1 align-top',
  th: 'border border-border px-2 py-1 text-left font-semibold',
};

interface BodyOptions {
  linkIndex?: PrLinkIndex;
  statuses?: readonly StatusOption[];
  onWikiLink?: (name: string) => void;
  mentions: readonly MentionMember[];
}

// The renderer's elements are the same components on every render and read what changes (members,
// references, statuses) from here: a refetch that brings new lists updates the body in place
// instead of remounting it, so a click on a link or attachment is never lost to a fresh node.
const BodyOptionsContext = createContext<BodyOptions>({ mentions: NO_MEMBERS });

function TextRuns({ children }: { children: ReactNode }) {
  const { linkIndex, statuses, mentions } = useContext(BodyOptionsContext);
  const renderText = useMemo(
    () =>
      linkIndex
        ? (text: string) => {
            const runs = splitReferences(text, linkIndex);
            if (runs.length === 1 && runs[0].type === 'text') return text;
            return runs.map((run, index) => <ReferenceChip key={index} run={run} statuses={statuses} org={linkIndex.org} />);
          }
        : undefined,
    [linkIndex, statuses],
  );
  return Children.map(children, (child) => (typeof child === 'string' ? <MessageTextRun body={child} mentions={mentions} renderText={renderText} /> : child));
}

function textual(tag: Tag, runs: boolean) {
  return function TextElement({ node: _node, className, children, ...props }: ComponentProps<Tag> & { node?: unknown }) {
    const Element = tag as ElementType;
    return (
      <Element className={cn(TAG_CLASSES[tag], className)} {...props}>
        {runs ? <TextRuns>{children}</TextRuns> : children}
      </Element>
    );
  };
}

function BodyLink({ node: _node, href = '', children, className: _className, ...props }: ComponentProps<'a'> & { node?: unknown }) {
  const { linkIndex, statuses, onWikiLink } = useContext(BodyOptionsContext);
  if (href.startsWith(WIKI_PREFIX)) {
    if (!onWikiLink) return <>{children}</>;
    const name = decodeURIComponent(href.slice(WIKI_PREFIX.length));
    return (
      <button type="button" data-slot="wiki-link" className="text-primary underline underline-offset-2" onClick={() => onWikiLink(name)}>
        {children}
      </button>
    );
  }
  if (!href) return <>{children}</>;
  const text = textOf(children);
  if (linkIndex && text === href) {
    const resolved = resolveGithubAddress(href, linkIndex);
    if (resolved) return <ReferenceChip run={resolved} statuses={statuses} org={linkIndex.org} />;
  }
  const request = attachmentRequest(href);
  if (request) return <AttachmentButton request={request} label={text ?? 'attachment'}>{children}</AttachmentButton>;
  return (
    <a href={href} target="_blank" rel="noreferrer noopener" className="text-primary underline underline-offset-2" {...props}>
      {children}
    </a>
  );
}

const COMPONENTS: Components = {
  p: textual('p', true),
  em: textual('em', true),
  li: textual('li', true),
  td: textual('td', true),
  th: textual('th', true),
  strong: textual('strong', false),
  del: textual('del', false),
  h1: textual('h1', false),
  h2: textual('h2', false),
  h3: textual('h3', false),
  h4: textual('h4', false),
  h5: textual('h4', false),
  h6: textual('h4', false),
  ...MARKDOWN_BLOCKS,
  input: ({ node: _node, ...props }) => <input {...props} disabled readOnly className="mr-1 align-middle" />,
  a: BodyLink,
  img: ({ node: _node, src, alt }) => {
    const address = typeof src === 'string' ? src : '';
    if (!address) return null;
    if (attachmentRequest(address)) return <AttachmentMedia src={address} alt={alt} />;
    if (isVideoAddress(address, alt)) return <RemoteMedia kind="video" slot="issue-video" src={address} className="max-w-full rounded" />;
    return <RemoteMedia kind="image" src={address} alt={alt ?? ''} className="h-auto max-w-full rounded" />;
  },
};

export interface IssueMarkdownBodyProps {
  body: string;
  linkIndex?: PrLinkIndex;
  statuses?: readonly StatusOption[];
  onWikiLink?: (name: string) => void;
  mentions?: readonly MentionMember[];
  className?: string;
}

export const IssueMarkdownBody = memo(function IssueMarkdownBody({ body, linkIndex, statuses, onWikiLink, mentions = NO_MEMBERS, className }: IssueMarkdownBodyProps) {
  const options = useMemo(() => ({ linkIndex, statuses, onWikiLink, mentions }), [linkIndex, statuses, onWikiLink, mentions]);
  const source = useMemo(() => (onWikiLink ? markWikiLinks(body) : body), [body, onWikiLink]);
  return (
    <div data-slot="issue-markdown" className={cn('min-w-0 max-w-full break-words [overflow-wrap:anywhere] text-sm', className)}>
      <BodyOptionsContext.Provider value={options}>
        <Markdown remarkPlugins={REMARK_PLUGINS} skipHtml urlTransform={liveUrl} components={COMPONENTS}>
          {source}
        </Markdown>
      </BodyOptionsContext.Provider>
    </div>
  );
});
