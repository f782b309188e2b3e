import { useEffect, useMemo, useState } from 'react';
import { sanitizeSlideSvg } from './pptx-svg';

/**
 * One slide's sanitised SVG shown as an image of its own (an object URL), so
 * the definition ids of one slide never reach another's drawing.
 */
export function PptxSlideImage({ svg, alt, className }: { svg: string; alt: string; className?: string }) {
  const clean = useMemo(() => sanitizeSlideSvg(svg), [svg]);
  const [url, setUrl] = useState<string>();
  useEffect(() => {
    const next = URL.createObjectURL(new Blob([clean], { type: 'image/svg+xml' }));
    setUrl(next);
    return () => URL.revokeObjectURL(next);
  }, [clean]);
  return url ? <img src={url} alt={alt} draggable={false} className={className} data-slide-svg="" /> : null;
}
