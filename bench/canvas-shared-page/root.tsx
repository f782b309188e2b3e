// The page of bench/canvas-shared-page.mjs: the shared-document page itself, its read answered by
// a fetch in the page that hands out the bench's records, timed from mounting to the painted frame
// that shows the document (a canvas: both its picture decoded and its card list; Markdown: the
// rendered body).
import '../../web/app/theme.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot, type Root } from 'react-dom/client';
import { authStore } from '../../web/app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../web/app/cloud/client';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { SharedDocumentPage } from '../../web/docs/shared/SharedDocumentPage';
import { loadMarkdownPlugins } from '../../web/docs/view/MarkdownView';

const records = new Map<string, unknown>();

const answer: typeof fetch = async (input) => {
  const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
  const record = records.get(url.searchParams.get('identityId') ?? '');
  return new Response(JSON.stringify(record ? { document: record } : { error: 'document not found' }), {
    status: record ? 200 : 404,
    headers: { 'Content-Type': 'application/json' },
  });
};

const memory = new Map<string, string>();
setSupabaseClientForTests(
  createCloudClient(
    { url: 'https://bench.invalid', publishableKey: 'sb_publishable_bench' },
    {
      fetch: answer,
      storage: {
        getItem: async (key) => memory.get(key) ?? null,
        setItem: async (key, value) => void memory.set(key, value),
        removeItem: async (key) => void memory.delete(key),
      },
    },
  ),
);
authStore.getState().setAuth({ user: { id: 'bench-user', email: 'bench@example.test' } } as never);

const queryClient = new QueryClient();
let root: Root | null = null;
let counter = 0;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Whether the page shows the whole document; for a canvas, once its picture has decoded. */
async function shown(kind: 'canvas' | 'markdown', host: HTMLElement, cards: number): Promise<boolean> {
  if (kind === 'markdown') {
    const view = host.querySelector('[data-slot="markdown-view"]');
    return view !== null && !view.hasAttribute('aria-busy') && view.childElementCount > 0;
  }
  const image = host.querySelector<HTMLImageElement>('img[data-slot="canvas-preview"]');
  if (!image || host.querySelectorAll('[data-slot="canvas-outline"] li').length !== cards) return false;
  await image.decode();
  return true;
}

/** Mounts the page for a fresh identity holding `record`; milliseconds until the document is painted. */
async function openOnce(kind: 'canvas' | 'markdown', record: Record<string, unknown>, cards = 0): Promise<number> {
  root?.unmount();
  const host = document.createElement('div');
  host.style.cssText = 'width:1100px';
  document.body.replaceChildren(host);
  root = createRoot(host);
  const identityId = `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;
  records.clear();
  records.set(identityId, record);
  await frame();
  const started = performance.now();
  root.render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <SharedDocumentPage identityId={identityId} />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  while (!(await shown(kind, host, cards))) await frame();
  await frame();
  await frame();
  return performance.now() - started;
}

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}

window.bench = { openOnce } as unknown as Window['bench'];
void loadMarkdownPlugins().then(() => {
  document.documentElement.dataset.benchReady = 'yes';
});
