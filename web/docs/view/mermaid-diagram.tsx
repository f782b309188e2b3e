import { useEffect, useId, useState } from 'react';
import { logger } from '../../app/log/logger';
import { loadDiagrams } from '../../app/vendor';

type Rendered = { state: 'rendering' } | { state: 'done'; svg: string } | { state: 'failed' };

/** The theme the page shows: the root element's "dark" class. */
function diagramTheme(): 'dark' | 'default' {
  return document.documentElement.classList.contains('dark') ? 'dark' : 'default';
}

/** A diagram drawn from its source on demand; on failure the source itself, in a dashed block. */
export function MermaidDiagram({ source }: { source: string }) {
  const instance = useId();
  const [rendered, setRendered] = useState<Rendered>({ state: 'rendering' });

  useEffect(() => {
    let current = true;
    setRendered({ state: 'rendering' });
    const id = `mermaid-${instance.replace(/[^a-zA-Z0-9]/g, '')}`;
    void (async () => {
      try {
        const { mermaid, diagramSettings, inertDiagramSvg } = await loadDiagrams();
        mermaid.initialize(diagramSettings(diagramTheme()));
        const { svg } = await mermaid.render(id, source);
        if (current) setRendered({ state: 'done', svg: inertDiagramSvg(svg) });
      } catch (error) {
        logger.error('Mermaid render failed:', { error: error instanceof Error ? error.message : String(error) });
        // A failed render leaves its scratch element in the page.
        document.getElementById(`d${id}`)?.remove();
        if (current) setRendered({ state: 'failed' });
      }
    })();
    return () => {
      current = false;
    };
  }, [instance, source]);

  if (rendered.state === 'rendering') {
    return <div data-slot="diagram" aria-busy="true" className="my-3 h-24 animate-pulse rounded-md bg-muted" />;
  }
  if (rendered.state === 'failed') {
    return (
      <pre data-slot="diagram-source" className="my-3 overflow-x-auto rounded-md border border-dashed border-border p-3 text-sm">
        {source}
      </pre>
    );
  }
  // The renderer's strict mode sanitises its output; what would load from elsewhere is taken out.
  return <div data-slot="diagram" className="my-3 flex justify-center overflow-x-auto" dangerouslySetInnerHTML={{ __html: rendered.svg }} />;
}
