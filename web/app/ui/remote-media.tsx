import { useReducer, type CSSProperties } from 'react';
import { useTranslations } from 'use-intl';
import { supabaseConfig } from '../cloud/config';
import { cn } from './cn';

// Images and videos of other members' content (documents, messages, comments,
// agent output) whose address lies on another host load only when the viewer
// asks: showing them at once would tell that host who read what, and when.

/**
 * Addresses the reader asked to load, for the life of the page: content shown again (a list read
 * back after a save, a message scrolled out and in) keeps what the reader already allowed, and a
 * component given another address asks again.
 */
const allowed = new Set<string>();

/** The host an address loads from when it is another host than the app's and the cloud's, else null. */
export function remoteHostOf(src: string, ownOrigins: readonly string[] = [window.location.origin, new URL(supabaseConfig().url).origin]): string | null {
  let url: URL;
  try {
    url = new URL(src, window.location.href);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return ownOrigins.includes(url.origin) ? null : url.host;
}

interface RemoteMediaProps {
  src: string;
  kind: 'image' | 'video';
  alt?: string;
  className?: string;
  style?: CSSProperties;
  slot?: string;
  /** The media's own title (a Markdown image's), shown once it is loaded. */
  title?: string;
}

/** The image or video itself for the app's own addresses; for another host's, a button that shows it on request. */
export function RemoteMedia({ src, kind, alt = '', className, style, slot, title }: RemoteMediaProps) {
  const t = useTranslations('common');
  const [, shown] = useReducer((n: number) => n + 1, 0);
  const host = remoteHostOf(src);
  if (host && !allowed.has(src)) {
    return (
      <button
        type="button"
        data-slot="remote-media"
        title={src}
        className={cn('inline-flex max-w-full items-center gap-1 rounded border border-dashed border-border px-2 py-1 text-xs text-muted-foreground hover:text-foreground', className)}
        onClick={() => {
          allowed.add(src);
          shown();
        }}
      >
        {t(kind === 'video' ? 'loadRemoteVideo' : 'loadRemoteImage', { host })}
        {alt ? <span className="truncate">— {alt}</span> : null}
      </button>
    );
  }
  if (kind === 'video') return <video data-slot={slot} src={src} controls preload="metadata" className={className} style={style} title={title} />;
  return <img data-slot={slot} src={src} alt={alt} className={className} style={style} title={title} />;
}
