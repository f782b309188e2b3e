import { Bug, Check, CircleQuestionMark, Flame, Info, Pencil, Quote, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { Fragment, isValidElement, type ComponentProps, useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components, type ExtraProps, type Options } from 'react-markdown';
import { wikiLinkTarget } from '../../app/docs/markdown-meta';
import { docBaseName, resolveDocLink } from '../../app/docs/paths';
import { cachedLoader } from '../../app/vendor';
import { cn } from '../../app/ui/cn';
import { calloutStyle, type CalloutIcon } from './callouts';
import { DocMedia } from './doc-media';
import { MermaidDiagram } from './mermaid-diagram';
import './markdown.css';
import { DOC_ANCHOR_MARKER, prepareMarkdown } from './prepare';
import { onRevealRequest, rehypeSeededSlug, revealDocAnchor, splitMarkdownStages } from './staged';

export interface MarkdownViewProps {
  /** Markdown without front matter. */
  content: string;
  /** The document's path, for relative links and attachments. */
  docPath: string;
  projectId: string;
  repositoryId: string;
  onWikilinkClick?(name: string): void;
  onDocFileClick?(path: string, fragment: string): void;
  className?: string;
}

type Plugins = typeof import('./markdown-plugins');

/** The pipeline's plugins, a chunk of their own that brings highlighting and math. */
let loadedPlugins: Plugins | null = null;

export const loadMarkdownPlugins: () => Promise<Plugins> = cachedLoader(() =>
  import('./markdown-plugins').then((module) => {
    loadedPlugins = module;
    return module;
  }),
);

function useMarkdownPlugins(): Plugins | null {
  const [plugins, setPlugins] = useState<Plugins | null>(loadedPlugins);
  useEffect(() => {
    if (plugins) return;
    let current = true;
    void loadMarkdownPlugins().then((module) => {
      loadedPlugins = module;
      if (current) setPlugins(module);
    });
    return () => {
      current = false;
    };
  }, [plugins]);
  return plugins;
}

const ICONS: Record<CalloutIcon, LucideIcon> = {
  pencil: Pencil,
  info: Info,
  flame: Flame,
  check: Check,
  'circle-question-mark': CircleQuestionMark,
  'triangle-alert': TriangleAlert,
  x: X,
  bug: Bug,
  quote: Quote,
};

function decodeName(encoded: string): string {
  try {
    return decodeURIComponent(encoded);
  } catch {
    return encoded;
  }
}

/** The text of a rendered code element's children. */
function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (isValidElement<{ children?: ReactNode }>(node)) return textOf(node.props.children);
  return '';
}

function propertyText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.join(' ');
  return '';
}

function Callout({ type, title, children }: { type: string; title: string; children: ReactNode }) {
  const look = calloutStyle(type);
  const Icon = ICONS[look.icon];
  const colour = `var(--${look.color})`;
  return (
    <div
      data-slot="callout"
      data-callout={type}
      className="callout my-3 rounded-r-md px-4 py-2"
      style={{ borderLeft: `3px solid ${colour}`, background: `color-mix(in srgb, ${colour} 7%, transparent)` }}
    >
      <div data-slot="callout-title" className="flex items-center gap-2 font-semibold" style={{ color: colour }}>
        <Icon aria-hidden className="size-4 shrink-0" data-icon={look.icon} />
        <span>{title || look.title}</span>
      </div>
      <div className="[&>*:first-child]:mt-1 [&>*:last-child]:mb-0">{children}</div>
    </div>
  );
}

interface Handlers {
  onWikilinkClick?(name: string): void;
  onDocFileClick?(path: string, fragment: string): void;
}

function jumpTo(id: string): void {
  revealDocAnchor(id);
}

function buildComponents(docPath: string, projectId: string, repositoryId: string, handlers: { current: Handlers }): Components {
  const link = ({ href, title, children }: ComponentProps<'a'> & ExtraProps) => {
    const target = href ?? '';
    const wiki = wikiLinkTarget(target);
    if (wiki !== null) {
      return (
        <button type="button" data-slot="wikilink" title={title} className="text-primary hover:underline" onClick={() => handlers.current.onWikilinkClick?.(wiki)}>
          [[{children}]]
        </button>
      );
    }
    if (target.startsWith(DOC_ANCHOR_MARKER)) {
      return <span data-slot="doc-anchor" id={decodeName(target.slice(DOC_ANCHOR_MARKER.length))} />;
    }
    if (target.startsWith('#')) {
      const id = decodeName(target.slice(1));
      return (
        <a
          href={target}
          title={title}
          className="text-primary underline"
          onClick={(event) => {
            event.preventDefault();
            jumpTo(id);
          }}
        >
          {children}
        </a>
      );
    }
    if (target === '') {
      // An empty target names the document itself, which is already open.
      return (
        <a href="#" title={title} className="text-primary underline" onClick={(event) => event.preventDefault()}>
          {children}
        </a>
      );
    }
    const hash = target.indexOf('#');
    const pathPart = hash < 0 ? target : target.slice(0, hash);
    const fragment = hash < 0 ? '' : decodeName(target.slice(hash + 1));
    const resolved = pathPart ? resolveDocLink(docPath, pathPart) : null;
    if (resolved) {
      const { onDocFileClick, onWikilinkClick } = handlers.current;
      if (onDocFileClick) {
        return (
          <button type="button" data-slot="doc-link" title={title} className="text-primary underline" onClick={() => handlers.current.onDocFileClick?.(resolved, fragment)}>
            {children}
          </button>
        );
      }
      if (resolved.endsWith('.md') && onWikilinkClick) {
        return (
          <button type="button" data-slot="doc-link" title={title} className="text-primary underline" onClick={() => handlers.current.onWikilinkClick?.(docBaseName(resolved))}>
            {children}
          </button>
        );
      }
    }
    return (
      <a href={target} title={title} target="_blank" rel="noopener noreferrer" className="text-primary underline">
        {children}
      </a>
    );
  };

  return {
    a: link,
    blockquote: ({ node, children }) => {
      const type = propertyText(node?.properties?.dataCallout);
      if (type) return <Callout type={type} title={propertyText(node?.properties?.dataCalloutTitle)}>{children}</Callout>;
      return <blockquote className="my-3 border-l-[3px] border-border pl-4 text-muted-foreground">{children}</blockquote>;
    },
    pre: ({ node, children }) => {
      const code = node?.children.find((child) => child.type === 'element' && child.tagName === 'code');
      const classes = code && code.type === 'element' ? propertyText(code.properties.className).split(' ') : [];
      if (classes.includes('language-mermaid')) return <MermaidDiagram source={textOf(children).replace(/\n$/, '')} />;
      return <pre className="my-3 overflow-x-auto rounded-md bg-muted p-3 text-sm">{children}</pre>;
    },
    table: ({ children }) => (
      <div data-slot="table-scroll" className="my-3 overflow-x-auto">
        <table className="border-collapse text-sm [&_td]:border [&_td]:border-border [&_td]:px-2 [&_td]:py-1 [&_th]:border [&_th]:border-border [&_th]:px-2 [&_th]:py-1">
          {children}
        </table>
      </div>
    ),
    input: ({ node: _node, ...props }) =>
      props.type === 'checkbox' ? <input type="checkbox" checked={Boolean(props.checked)} readOnly disabled className="mr-1 align-middle" /> : <input {...props} />,
    img: ({ src, alt, title }) => (
      <DocMedia src={typeof src === 'string' ? src : ''} alt={alt ?? ''} title={title} docPath={docPath} projectId={projectId} repositoryId={repositoryId} />
    ),
  };
}

/** Bubbles from the view's element after each stage of a long document is shown. */
export const MARKDOWN_STAGE_EVENT = 'doc-markdown-stage';

interface RenderedStage {
  element: ReactElement | null;
  headings: string[];
}

interface StageCache {
  plugins: Plugins | null;
  components: Components | null;
  stages: Map<string, RenderedStage>;
}

/**
 * The stages of a document shown so far. The first screenful shows at once and one more stage
 * follows every other frame; a new document starts again, a changed text keeps what was shown.
 * A request to reveal an id not shown yet shows all stages at once.
 */
function useShownStages(docPath: string, total: number, ready: boolean, containerRef: { current: HTMLElement | null }): number {
  const [shown, setShown] = useState(() => ({ path: docPath, count: 1 }));
  const pendingReveal = useRef<string | null>(null);
  if (shown.path !== docPath) setShown({ path: docPath, count: 1 });
  const count = shown.path === docPath ? Math.min(shown.count, total) : 1;

  useEffect(() => {
    // Nothing is shown before the pipeline has loaded: the first stage waits for it.
    if (!ready) return;
    if (shown.count >= total) {
      if (shown.count !== Infinity) setShown((current) => (current.path === docPath ? { path: docPath, count: Infinity } : current));
      return;
    }
    // Each stage is painted, and what waits for that paint has run, before the next is rendered.
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => setShown((current) => (current.path === docPath ? { path: docPath, count: current.count + 1 } : current)), 0);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [docPath, shown.count, total, ready]);

  useEffect(
    () =>
      onRevealRequest((id) => {
        pendingReveal.current = id;
        setShown((current) => (current.path === docPath ? { path: docPath, count: Infinity } : current));
      }),
    [docPath],
  );

  useEffect(() => {
    if (!ready) return;
    containerRef.current?.dispatchEvent(new CustomEvent(MARKDOWN_STAGE_EVENT, { bubbles: true, detail: { shown: count, total } }));
    const id = pendingReveal.current;
    if (id !== null && count === total) {
      pendingReveal.current = null;
      document.getElementById(id)?.scrollIntoView({ block: 'start', behavior: 'smooth' });
    }
  }, [count, total, ready, containerRef]);

  return count;
}

/** Renders the first `count` stages, reusing every stage whose text and preceding headings did not change. */
function renderStages(stages: readonly string[], count: number, plugins: Plugins, components: Components, cache: StageCache): ReactElement[] {
  if (cache.plugins !== plugins || cache.components !== components) {
    cache.plugins = plugins;
    cache.components = components;
    cache.stages = new Map();
  }
  const kept = new Map<string, RenderedStage>();
  const elements: ReactElement[] = [];
  let seed: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const key = `${seed.join('\u0000')}\u0001${stages[i]}`;
    let stage = cache.stages.get(key) ?? kept.get(key);
    if (!stage) {
      const headings: string[] = [];
      const rehypePlugins: NonNullable<Options['rehypePlugins']> = [[rehypeSeededSlug, { seed, headings }], ...plugins.stageRehypePlugins];
      const element = Markdown({ children: stages[i], remarkPlugins: plugins.remarkPlugins, rehypePlugins, components });
      stage = { element, headings: [...headings] };
    }
    kept.set(key, stage);
    // The line break the renderer puts between top-level blocks, so the text matches the whole document's.
    elements.push(<Fragment key={i}>{i > 0 && '\n'}{stage.element}</Fragment>);
    seed = seed.concat(stage.headings);
  }
  cache.stages = kept;
  return elements;
}

/**
 * A document rendered from its Markdown: GitHub-flavoured extensions, hard
 * line breaks, math, callouts, diagrams, highlighted code, heading anchors,
 * wiki links, named link targets and embedded attachments. Raw HTML shows as
 * text; link and image addresses keep to the safe schemes. A long document
 * shows its first screenful first and the rest in the following frames.
 */
export function MarkdownView({ content, docPath, projectId, repositoryId, onWikilinkClick, onDocFileClick, className }: MarkdownViewProps) {
  const plugins = useMarkdownPlugins();
  const handlers = useRef<Handlers>({});
  handlers.current = { onWikilinkClick, onDocFileClick };
  const hasDocFileClick = Boolean(onDocFileClick);
  const hasWikilinkClick = Boolean(onWikilinkClick);
  const components = useMemo(
    () => buildComponents(docPath, projectId, repositoryId, handlers),
    // The link element's choice depends on which handlers exist.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [docPath, projectId, repositoryId, hasDocFileClick, hasWikilinkClick],
  );
  const stages = useMemo(() => splitMarkdownStages(prepareMarkdown(content)), [content]);
  const container = useRef<HTMLDivElement>(null);
  const count = useShownStages(docPath, stages.length, plugins !== null, container);
  const cache = useRef<StageCache>({ plugins: null, components: null, stages: new Map() });
  const rendered = useMemo(
    () => (plugins ? renderStages(stages, count, plugins, components, cache.current) : null),
    [plugins, stages, count, components],
  );
  return (
    <div
      ref={container}
      data-slot="markdown-view"
      data-stages={stages.length}
      data-stages-shown={plugins ? count : 0}
      aria-busy={plugins && count === stages.length ? undefined : true}
      className={cn('doc-markdown text-sm leading-relaxed', className)}
    >
      {rendered}
    </div>
  );
}
