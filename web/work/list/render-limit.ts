import { useEffect, useRef, useState } from 'react';

export const RENDER_BATCH = 40;

/**
 * How many entries of a long list to render: a first batch, and another whenever the end of the
 * rendered ones (the sentinel) comes into view, so that long lists stay quick to filter and drag over.
 */
export function useRenderLimit(total: number, batch = RENDER_BATCH) {
  const [limit, setLimit] = useState(batch);
  const sentinel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const node = sentinel.current;
    if (!node || limit >= total || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setLimit((current) => current + batch);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [limit, total, batch]);
  return { limit, sentinel };
}
