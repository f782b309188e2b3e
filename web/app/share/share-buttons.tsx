// Buttons that hand a share link to the clipboard or the platform's share sheet.
import { LinkIcon, Share2Icon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../context/hooks';
import { InviteDialog } from '../members/invite-dialog';
import { Button } from '../ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../ui/dialog';
import { useToast } from '../ui/toast';
import { useProjectMembers } from '../work/hooks';
import { useSessionUser } from '../work/session';
import { buildShareUrl, metricKind, type ShareTarget } from './links';
import { trackShareEvent } from './metrics';
import { publicShareOrigin } from './pending-share';

type CopyTexts = 'copyLinkAction' | 'linkCopied' | 'linkCopyFailed' | 'linkManualCopy';

/**
 * Copies a target's web link; a refused clipboard leaves the link in a field to copy by hand.
 * Answers that arrive after the target changed or the caller unmounted are dropped.
 */
function useCopyLink(target: ShareTarget) {
  const t = useTranslations('Messages');
  const toast = useToast();
  const [manualUrl, setManualUrl] = useState<string | null>(null);
  const generation = useRef(0);
  const key = JSON.stringify(target);
  useEffect(() => {
    setManualUrl(null);
    const mine = ++generation.current;
    return () => {
      if (generation.current === mine) generation.current++;
    };
  }, [key]);

  const build = (): string | null => {
    const built = buildShareUrl(target, publicShareOrigin());
    if (!built.ok) {
      toast(t('linkCopyFailed' satisfies CopyTexts), 'error');
      return null;
    }
    return built.value;
  };

  const copy = async (url: string) => {
    const mine = generation.current;
    let copied = false;
    try {
      if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(url);
      copied = true;
    } catch {
      copied = false;
    }
    if (generation.current !== mine) return;
    if (copied) {
      trackShareEvent('link_copied', metricKind(target));
      setManualUrl(null);
      toast(t('linkCopied'));
    } else {
      toast(t('linkCopyFailed'), 'error');
      setManualUrl(url);
    }
  };

  return { build, copy, manualUrl, current: () => generation.current };
}

function ManualCopyField({ url }: { url: string }) {
  const t = useTranslations('Messages');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [url]);
  return (
    <label className="mt-1 flex flex-col gap-1 text-xs text-muted-foreground">
      {t('linkManualCopy')}
      <input ref={field} readOnly value={url} data-slot="manual-copy" className="rounded border border-border bg-background px-2 py-1 text-sm text-foreground" />
    </label>
  );
}

export function CopyLinkButton({ target, labelKey = 'copyLinkAction', compact = false }: { target: ShareTarget; labelKey?: string; compact?: boolean }) {
  const t = useTranslations('Messages');
  const { build, copy, manualUrl } = useCopyLink(target);
  const label = t(labelKey as CopyTexts);
  const onClick = () => {
    const url = build();
    if (url) void copy(url);
  };
  return (
    <div className="flex flex-col">
      {compact ? (
        <Button type="button" size="icon" variant="ghost" aria-label={label} title={label} onClick={onClick}>
          <LinkIcon className="size-4" aria-hidden />
        </Button>
      ) : (
        <Button type="button" variant="outline" onClick={onClick}>
          <LinkIcon className="size-4" aria-hidden />
          {label}
        </Button>
      )}
      {manualUrl && <ManualCopyField url={manualUrl} />}
    </div>
  );
}

export function ShareOnDeviceButton({ target, labelKey = 'shareOnDevice' }: { target: ShareTarget; labelKey?: string }) {
  const t = useTranslations('ShareLink');
  const { build, copy, manualUrl, current } = useCopyLink(target);
  const [running, setRunning] = useState(false);
  const onClick = async () => {
    if (running) return;
    const url = build();
    if (!url) return;
    setRunning(true);
    const mine = current();
    try {
      if (typeof navigator.share === 'function') {
        try {
          await navigator.share({ url });
          if (current() === mine) trackShareEvent('share_sheet_opened', metricKind(target));
          return;
        } catch (error) {
          // A cancelled sheet was still opened; any other failure falls back to the clipboard.
          if (error instanceof DOMException && error.name === 'AbortError') {
            if (current() === mine) trackShareEvent('share_sheet_opened', metricKind(target));
            return;
          }
        }
      }
      await copy(url);
    } finally {
      setRunning(false);
    }
  };
  const label = t(labelKey as 'shareOnDevice');
  return (
    <div className="flex flex-col">
      <Button type="button" size="icon" variant="ghost" aria-label={label} title={label} disabled={running} onClick={() => void onClick()}>
        <Share2Icon className="size-4" aria-hidden />
      </Button>
      {manualUrl && <ManualCopyField url={manualUrl} />}
    </div>
  );
}

/** The issue page's share button and its dialog: the link, the device share, and an invite for managers. */
export function IssueShareLinkButton({ issueId, projectId, title }: { issueId: string; projectId: string; title: string }) {
  const t = useTranslations('ShareLink');
  const [open, setOpen] = useState(false);
  const [inviting, setInviting] = useState(false);
  const selectedProject = useCurrentProjectId();
  const members = useProjectMembers(projectId);
  const user = useSessionUser();
  const mine = members.find((member) => member.userId === user?.id)?.role;
  const manages = selectedProject === projectId && (mine === 'Owner' || mine === 'Admin');
  const target: ShareTarget = { kind: 'issue', id: issueId };
  return (
    <>
      <Button
        type="button"
        variant="outline"
        size="sm"
        onClick={() => {
          setOpen(true);
          trackShareEvent('share_panel_opened', 'issue');
        }}
      >
        {t('panelOpen')}
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent data-slot="issue-share">
          <DialogHeader>
            <DialogTitle>{t('panelTitle')}</DialogTitle>
            <DialogDescription>{t('panelAccess')}</DialogDescription>
          </DialogHeader>
          <p className="truncate text-sm font-medium">{title}</p>
          {manages && (
            <div className="flex items-center justify-between gap-2 text-sm">
              <span className="text-muted-foreground">{t('inviteScope')}</span>
              <Button
                type="button"
                size="sm"
                onClick={() => {
                  setOpen(false);
                  setInviting(true);
                }}
              >
                {t('inviteProject')}
              </Button>
            </div>
          )}
          <div className="flex items-start gap-2">
            <CopyLinkButton target={target} />
            <ShareOnDeviceButton target={target} labelKey="panelDevice" />
          </div>
        </DialogContent>
      </Dialog>
      {inviting && <InviteDialog open={inviting} onOpenChange={setInviting} destination={`/l/issue/${encodeURIComponent(issueId)}`} />}
    </>
  );
}
