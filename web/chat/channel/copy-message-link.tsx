import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { buildShareUrl, isUuid } from '../../app/share/links';
import { publicShareOrigin } from '../../app/share/pending-share';
import { useToast } from '../../app/ui/toast';

/** A message's share address (a thread link when the message is the open thread's root). */
export function messageLink(messageId: string, openThread: boolean, origin: string): string | null {
  if (!isUuid(messageId)) return null;
  const built = buildShareUrl(openThread ? { kind: 'message', id: messageId, openThread: true } : { kind: 'message', id: messageId }, origin);
  return built.ok ? built.value : null;
}

/**
 * Copies message links of one scope (channel and thread root). A result lands only while the view
 * is mounted, the scope is unchanged and no newer copy started; a refused clipboard leaves the
 * address in `fallback` for the manual-copy field.
 */
export function useCopyMessageLink(channelId: string, rootId = '') {
  const t = useTranslations('Messages');
  const toast = useToast();
  const [fallback, setFallback] = useState<{ revision: number; url: string } | null>(null);
  const revision = useRef(0);
  const attempt = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    revision.current += 1;
    setFallback(null);
    return () => {
      mounted.current = false;
    };
  }, [channelId, rootId]);

  const copy = useCallback(
    async (messageId: string) => {
      const mine = { revision: revision.current, attempt: ++attempt.current };
      const current = () => mounted.current && revision.current === mine.revision && attempt.current === mine.attempt;
      const url = messageLink(messageId, rootId !== '' && messageId === rootId, publicShareOrigin());
      if (!url) {
        toast(t('linkCopyFailed'), 'error');
        return;
      }
      try {
        if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
        await navigator.clipboard.writeText(url);
        if (!current()) return;
        setFallback(null);
        toast(t('linkCopied'));
      } catch {
        if (!current()) return;
        setFallback({ revision: mine.revision, url });
        toast(t('linkCopyFailed'), 'error');
      }
    },
    [rootId, t, toast],
  );

  return { copy, fallback: fallback && fallback.revision === revision.current ? fallback.url : null };
}

export function ManualCopyLinkField({ url }: { url: string }) {
  const t = useTranslations('Messages');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [url]);
  return (
    <label className="flex flex-col gap-1 border-b border-border px-4 py-2 text-xs text-muted-foreground">
      {t('linkManualCopy')}
      <input ref={field} readOnly value={url} data-slot="manual-copy" className="rounded border border-border bg-background px-2 py-1 text-sm text-foreground" />
    </label>
  );
}
