import { useEffect } from 'react';
import { isDesktop, listenEvent } from '../../app/desktop/bridge';
import { docsRoute, stripDocsPrefix } from '../../app/docs/paths';
import { historyStore } from '../../app/router/history-store';

// An agent's request, through the local MCP server, to show a document.

export const OPEN_REQUEST_EVENT = 'local-mcp:open';

/** The docs route of an open request's payload: the document's route, "/docs" without a path. */
export function openRequestRoute(payload: unknown): string {
  const path = typeof payload === 'object' && payload !== null ? (payload as { path?: unknown }).path : null;
  if (typeof path !== 'string' || path === '') return '/docs';
  return docsRoute(stripDocsPrefix(path));
}

/** The docs page's slug of a route starting with "/docs": its non-empty segments, or none. */
export function docsRouteSlug(route: string): string[] | undefined {
  const rest = route.slice('/docs'.length).replace(/^\//, '');
  const segments = rest.split('/').filter((segment) => segment !== '');
  return segments.length === 0 ? undefined : segments;
}

/** Follows the shell's open requests for as long as the main window lives. */
export function useLocalMcpOpenListener(): void {
  useEffect(() => {
    if (!isDesktop()) return;
    let disposed = false;
    let stop: (() => void) | null = null;
    listenEvent(OPEN_REQUEST_EVENT, (payload) => {
      if (!disposed) historyStore.getState().push(openRequestRoute(payload));
    }).then(
      (unlisten) => {
        if (disposed) unlisten();
        else stop = unlisten;
      },
      (failure: unknown) => console.error('Failed to listen for local-mcp open events:', failure),
    );
    return () => {
      disposed = true;
      stop?.();
      stop = null;
    };
  }, []);
}

export function LocalMcpOpenListener(): null {
  useLocalMcpOpenListener();
  return null;
}
