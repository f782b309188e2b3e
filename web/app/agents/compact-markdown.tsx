import { memo } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { cn } from '../ui/cn';
import { RemoteMedia } from '../ui/remote-media';

const REMARK_PLUGINS = [remarkGfm];

/**
 * The address a rendered link may keep: http(s), mailto, or a path inside the
 * app ("/…", not "//…"). Anything else (javascript:, data:, file:, relative
 * paths) becomes "", and such a link is shown as plain text.
 */
export function safeHref(url: string): string {
  const value = url.trim();
  if (value.startsWith('/') && !value.startsWith('//') && !value.startsWith('/\\')) return value;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(value)?.[1]?.toLowerCase();
  return scheme === 'http' || scheme === 'https' || scheme === 'mailto' ? value : '';
}

const COMPONENTS: Components = {
  h1: ({ node: _node, ...props }) => <h1 className="mb-1 mt-2 text-[15px] font-semibold" {...props} />,
  h2: ({ node: _node, ...props }) => <h2 className="mb-1 mt-2 text-[14px] font-semibold" {...props} />,
  h3: ({ node: _node, ...props }) => <h3 className="mb-1 mt-2 text-[13px] font-semibold" {...props} />,
  h4: ({ node: _node, ...props }) => <h4 className="mb-1 mt-2 text-[12px] font-semibold" {...props} />,
  p: ({ node: _node, ...props }) => <p className="my-1" {...props} />,
  blockquote: ({ node: _node, ...props }) => <blockquote className="my-1 border-l-2 border-border pl-2 text-muted-foreground" {...props} />,
  ul: ({ node: _node, ...props }) => <ul className="my-1 list-disc pl-4" {...props} />,
  ol: ({ node: _node, ...props }) => <ol className="my-1 list-decimal pl-4" {...props} />,
  pre: ({ node: _node, ...props }) => <pre className="my-1 overflow-x-auto rounded bg-muted p-2 font-mono text-[11px]" {...props} />,
  code: ({ node: _node, className, ...props }) => <code className={cn('rounded bg-muted px-1 font-mono text-[11px]', className)} {...props} />,
  table: ({ node: _node, ...props }) => (
    <div className="my-1 overflow-x-auto">
      <table className="w-full border-collapse" {...props} />
    </div>
  ),
  th: ({ node: _node, ...props }) => <th className="border border-border px-1.5 py-0.5 text-left font-semibold" {...props} />,
  td: ({ node: _node, ...props }) => <td className="border border-border px-1.5 py-0.5" {...props} />,
  hr: ({ node: _node, ...props }) => <hr className="my-2 border-border" {...props} />,
  input: ({ node: _node, ...props }) => <input {...props} disabled readOnly className="mr-1 align-middle" />,
  a: ({ node: _node, href, children, ...props }) =>
    href ? (
      <a {...props} href={href} target="_blank" rel="noreferrer" className="text-primary underline underline-offset-2">
        {children}
      </a>
    ) : (
      <span data-slot="unsafe-link">{children}</span>
    ),
  img: ({ node: _node, src, alt }) => (typeof src === 'string' && src ? <RemoteMedia kind="image" src={src} alt={alt ?? ''} className="h-auto max-w-full" /> : <span>{alt}</span>),
};

/** GitHub-flavoured Markdown in a compact 12 px style; raw HTML stays text and unsafe links stay plain. */
export const CompactMarkdown = memo(function CompactMarkdown({ body, className }: { body: string; className?: string }) {
  return (
    <div data-slot="compact-markdown" className={cn('min-w-0 break-words text-[12px] leading-relaxed [overflow-wrap:anywhere]', className)}>
      <Markdown remarkPlugins={REMARK_PLUGINS} urlTransform={safeHref} components={COMPONENTS}>
        {body}
      </Markdown>
    </div>
  );
});
