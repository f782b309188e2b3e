import { Children, createContext, memo, useContext, useMemo, type ComponentProps, type ElementType, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { cn } from '../ui/cn';
import { mentionDisplayNames, mentionRuns, type MentionMember } from './mentions';
import { RemoteMedia } from '../ui/remote-media';

export type RenderText = (text: string) => ReactNode;

const REMARK_PLUGINS = [remarkGfm];
const NO_MEMBERS: readonly MentionMember[] = [];

function MentionChip({ name, names }: { name: string; names: ReadonlyMap<string, string> }) {
  return (
    <span data-slot="mention" className="rounded bg-primary/15 px-1 font-medium text-primary">
      @{names.get(name.toLowerCase()) ?? name}
    </span>
  );
}

function TextRun({ body, names, renderText }: { body: string; names: ReadonlyMap<string, string>; renderText?: RenderText }) {
  const runs = mentionRuns(body);
  if (runs.length === 1 && runs[0].type === 'text') return <>{renderText ? renderText(body) : body}</>;
  return (
    <>
      {runs.map((run, index) =>
        run.type === 'mention' ? (
          <MentionChip key={index} name={run.value} names={names} />
        ) : (
          <span key={index}>{renderText ? renderText(run.value) : run.value}</span>
        ),
      )}
    </>
  );
}

/** One run of plain text with its mentions as chips. */
export function MessageTextRun({ body, mentions = NO_MEMBERS, renderText }: { body: string; mentions?: readonly MentionMember[]; renderText?: RenderText }) {
  const names = useMemo(() => mentionDisplayNames(mentions), [mentions]);
  return <TextRun body={body} names={names} renderText={renderText} />;
}

type Tag = 'p' | 'h1' | 'h2' | 'h3' | 'h4' | 'strong' | 'em' | 'del' | 'li' | 'td' | 'th';

const TAG_CLASSES: Record<Tag, string> = {
  p: 'mb-2 whitespace-pre-wrap last:mb-0',
  h1: 'mt-3 mb-2 text-xl font-semibold first:mt-0',
  h2: 'mt-3 mb-2 text-lg font-semibold first:mt-0',
  h3: 'mt-2 mb-1 text-base font-semibold first:mt-0',
  h4: 'mt-2 mb-1 text-sm font-semibold first:mt-0',
  strong: 'font-semibold',
  em: 'italic',
  del: 'line-through',
  li: 'whitespace-pre-wrap [&>p]:mb-0',
  td: 'border border-border px-2 py-1 align-top',
  th: 'border border-border px-2 py-1 text-left font-semibold',
};

// The renderer's elements are the same components on every render and read the members and the
// text renderer from here: new member lists update a message in place instead of remounting it, so
// a click on one of its links is never lost to a fresh node.
const RunsContext = createContext<{ names: ReadonlyMap<string, string>; renderText?: RenderText }>({ names: new Map() });

function Runs({ children }: { children: ReactNode }) {
  const { names, renderText } = useContext(RunsContext);
  // Plain text children go through the mention scan; links, code and nested elements stay as they are.
  return Children.map(children, (child) => (typeof child === 'string' ? <TextRun body={child} names={names} renderText={renderText} /> : child));
}

function textual(Element: Tag) {
  return function TextElement({ node: _node, className, children, ...props }: ComponentProps<Tag> & { node?: unknown }) {
    const Tagged = Element as ElementType;
    return (
      <Tagged className={cn(TAG_CLASSES[Element], className)} {...props}>
        <Runs>{children}</Runs>
      </Tagged>
    );
  };
}

/** Lists, quotes, code and tables as every rendered body of the app shows them. */
export const MARKDOWN_BLOCKS: Components = {
  ul: ({ node: _node, className, ...props }) => <ul className={cn('mb-2 list-disc pl-5 last:mb-0', className)} {...props} />,
  ol: ({ node: _node, className, ...props }) => <ol className={cn('mb-2 list-decimal pl-5 last:mb-0', className)} {...props} />,
  blockquote: ({ node: _node, className, ...props }) => (
    <blockquote className={cn('mb-2 border-l-2 border-border-strong pl-3 text-muted-foreground last:mb-0', className)} {...props} />
  ),
  pre: ({ node: _node, className, ...props }) => (
    <pre className={cn('mb-2 overflow-x-auto whitespace-pre rounded-md bg-muted p-2 font-mono text-xs last:mb-0 [&>code]:bg-transparent [&>code]:p-0', className)} {...props} />
  ),
  code: ({ node: _node, className, ...props }) => <code className={cn('rounded bg-muted px-1 font-mono text-[0.9em]', className)} {...props} />,
  table: ({ node: _node, className, ...props }) => (
    <div className="mb-2 max-w-full overflow-x-auto last:mb-0">
      <table className={cn('border-collapse text-sm', className)} {...props} />
    </div>
  ),
};

const COMPONENTS: Components = {
  p: textual('p'),
  h1: textual('h1'),
  h2: textual('h2'),
  h3: textual('h3'),
  h4: textual('h4'),
  strong: textual('strong'),
  em: textual('em'),
  del: textual('del'),
  li: textual('li'),
  td: textual('td'),
  th: textual('th'),
  ...MARKDOWN_BLOCKS,
  a: ({ node: _node, className, ...props }) => (
    <a className={cn('text-primary underline underline-offset-2', className)} target="_blank" rel="noreferrer noopener" {...props} />
  ),
  img: ({ node: _node, className, alt, src }) =>
    typeof src === 'string' && src ? <RemoteMedia kind="image" src={src} alt={alt ?? ''} className={cn('h-auto max-w-full', className)} /> : null,
};

export interface MessageBodyProps {
  body: string;
  className?: string;
  /** Maps each plain text run to an element (for an area's own link syntax). */
  renderText?: RenderText;
  /** Members whose account names mentions resolve to display names. */
  mentions?: readonly MentionMember[];
}

/** A message's Markdown (GitHub-flavoured, raw HTML skipped) with mention chips. */
export const MessageBody = memo(function MessageBody({ body, className, renderText, mentions = NO_MEMBERS }: MessageBodyProps) {
  const names = useMemo(() => mentionDisplayNames(mentions), [mentions]);
  const runs = useMemo(() => ({ names, renderText }), [names, renderText]);
  return (
    <div data-slot="message-body" className={cn('min-w-0 max-w-full break-words [overflow-wrap:anywhere] text-sm', className)}>
      <RunsContext.Provider value={runs}>
        <Markdown remarkPlugins={REMARK_PLUGINS} skipHtml components={COMPONENTS}>
          {body}
        </Markdown>
      </RunsContext.Provider>
    </div>
  );
});
