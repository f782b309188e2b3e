// Copies a share link to a document, or to a heading or canvas node of its saved version.
import { LinkIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { getSupabaseClient } from '../../app/cloud/client';
import { fetchDocumentByIdentity, resolveDocShareIdentity } from '../../app/cloud/shared-documents';
import { providerAppConfig } from '../../app/providers/config';
import { buildShareUrl } from '../../app/share/links';
import { Button } from '../../app/ui/button';
import { useToast } from '../../app/ui/toast';
import { docLinkOrigin, savedHasAnchor } from './link-rules';

export interface DocLinkCopyButtonProps {
  repositoryId: string;
  path: string;
  /** A heading anchor of a Markdown document or a node id of a canvas. */
  anchor?: string;
  headingLabel?: string;
  /** When given, a path that resolves to another identity is refused. */
  expectedIdentityId?: string;
  enabled: boolean;
}

type Outcome = { kind: 'copied' } | { kind: 'refused'; url: string } | { kind: 'notSaved' } | { kind: 'failed' } | { kind: 'stale' };

/** One copy run; `stale` tells when its scope has gone, so that an old link never reaches the clipboard. */
async function copyDocLink({ repositoryId, path, anchor, expectedIdentityId }: DocLinkCopyButtonProps, stale: () => boolean): Promise<Outcome> {
  const client = getSupabaseClient();
  const identity = await resolveDocShareIdentity(client, repositoryId, path);
  if (identity.kind !== 'resolved') return { kind: 'failed' };
  if (expectedIdentityId !== undefined && identity.data !== expectedIdentityId) return { kind: 'failed' };
  if (anchor !== undefined) {
    const saved = await fetchDocumentByIdentity(client, identity.data);
    if (saved.kind !== 'resolved') return { kind: 'failed' };
    if (!savedHasAnchor(saved.data, anchor)) return { kind: 'notSaved' };
  }
  const origin = docLinkOrigin(typeof window === 'undefined' ? null : window.location, providerAppConfig.publicWebOrigin);
  const built = buildShareUrl({ kind: 'document', id: identity.data, ...(anchor !== undefined ? { anchor } : {}) }, origin);
  if (!built.ok) return { kind: 'failed' };
  if (stale()) return { kind: 'stale' };
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(built.value);
    return { kind: 'copied' };
  } catch {
    return { kind: 'refused', url: built.value };
  }
}

export function DocLinkCopyButton(props: DocLinkCopyButtonProps) {
  const { repositoryId, path, anchor, headingLabel, expectedIdentityId, enabled } = props;
  const tm = useTranslations('Messages');
  const ts = useTranslations('ShareLink');
  const toast = useToast();
  const revision = useRef(0);
  const [busyRevision, setBusyRevision] = useState<number | null>(null);
  const [manualUrl, setManualUrl] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);

  // A new scope starts a new revision: older runs report nothing, and so does a run after unmount.
  useEffect(() => {
    const mine = ++revision.current;
    setManualUrl(null);
    setBusyRevision(null);
    return () => {
      if (revision.current === mine) revision.current++;
    };
  }, [repositoryId, path, anchor, expectedIdentityId, enabled]);

  useEffect(() => {
    if (manualUrl === null) return;
    field.current?.focus();
    field.current?.select();
  }, [manualUrl]);

  if (!enabled) return null;
  const busy = busyRevision === revision.current;

  const onClick = async () => {
    if (busy) return;
    const mine = revision.current;
    setBusyRevision(mine);
    setManualUrl(null);
    let outcome: Outcome;
    try {
      outcome = await copyDocLink(props, () => revision.current !== mine);
    } catch {
      outcome = { kind: 'failed' };
    }
    if (revision.current !== mine) return;
    setBusyRevision(null);
    switch (outcome.kind) {
      case 'copied':
        toast(tm('linkCopied'));
        break;
      case 'notSaved':
        toast(ts('anchorNotSaved'), 'error');
        break;
      case 'refused':
        toast(tm('linkCopyFailed'), 'error');
        setManualUrl(outcome.url);
        break;
      default:
        toast(tm('linkCopyFailed'), 'error');
    }
  };

  const tooltip = ts('savedVersionHint');
  return (
    <div className="flex flex-col">
      {headingLabel !== undefined ? (
        <Button type="button" size="icon" variant="ghost" aria-label={ts('copyHeadingLink', { heading: headingLabel })} title={tooltip} disabled={busy} onClick={() => void onClick()}>
          <LinkIcon className="size-3.5" aria-hidden />
        </Button>
      ) : (
        <Button type="button" variant="outline" size="sm" title={tooltip} disabled={busy} onClick={() => void onClick()}>
          <LinkIcon className="size-4" aria-hidden />
          {tm('copyLinkAction')}
        </Button>
      )}
      {manualUrl !== null && (
        <label className="mt-1 flex flex-col gap-1 text-xs text-muted-foreground">
          {tm('linkManualCopy')}
          <input
            ref={field}
            readOnly
            value={manualUrl}
            onFocus={(event) => event.currentTarget.select()}
            className="rounded border border-border bg-background px-2 py-1 text-sm text-foreground"
          />
        </label>
      )}
    </div>
  );
}
