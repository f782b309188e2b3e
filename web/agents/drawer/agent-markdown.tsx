import { CompactMarkdown } from '../../app/agents/compact-markdown';

/** The agent's replies: compact GitHub-flavoured Markdown (raw HTML as text, unsafe links as plain text). */
export function AgentMarkdown({ body }: { body: string }) {
  return <CompactMarkdown body={body} className="text-foreground" />;
}
