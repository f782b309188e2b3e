import { CopyIcon, MailIcon, UserIcon, XIcon } from 'lucide-react';
import { useState } from 'react';
import { useFormatter, useTranslations } from 'use-intl';
import { logger } from '../log/logger';
import { providerAppConfig } from '../providers/config';
import { Button } from '../ui/button';
import { useToast } from '../ui/toast';
import { useInvitations } from '../work/hooks';
import { useRevokeInvitation } from './api';
import { invitationName, inviteLink, inviteOrigin, type Invitation } from './rules';

/** Where invite links point: this page's origin when it is a web page, else the public web origin. */
export function currentInviteOrigin(): string {
  return inviteOrigin(typeof window === 'undefined' ? null : window.location, providerAppConfig.publicWebOrigin);
}

/** The pending invitations of a project or workspace, with copy-link and revoke. */
export function InvitationList({ scope, scopeId }: { scope: 'project' | 'workspace'; scopeId: string | undefined }) {
  const t = useTranslations('Invitations');
  const tCommon = useTranslations('common');
  const format = useFormatter();
  const toast = useToast();
  const { list } = useInvitations(scope, scopeId);
  const revoke = useRevokeInvitation(scope, scopeId ?? '');
  const [revoking, setRevoking] = useState<string | null>(null);
  const invitations = list as unknown as readonly Invitation[];
  if (!scopeId || invitations.length === 0) return null;

  const copy = async (invitation: Invitation) => {
    try {
      await navigator.clipboard.writeText(inviteLink(currentInviteOrigin(), invitation.token));
      toast(t('linkCopied'));
    } catch (error) {
      logger.error('[features/invitation] failed to copy invite link:', { error: error instanceof Error ? error.message : String(error) });
      toast(t('linkCopyFailed'), 'error');
    }
  };
  const onRevoke = (invitation: Invitation) => {
    if (revoking) return;
    setRevoking(invitation.id);
    revoke.mutate(invitation.id, {
      onSuccess: () => toast(t('revoked')),
      onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      onSettled: () => setRevoking(null),
    });
  };

  return (
    <section data-slot="invitation-list" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">{t('sectionTitle', { count: invitations.length })}</h3>
      <ul className="divide-y divide-border rounded-lg border border-border">
        {invitations.map((invitation) => {
          const Icon = invitation.inviteeName || invitation.inviteeAccountName ? UserIcon : MailIcon;
          const date = format.dateTime(new Date(invitation.expiresAt), { month: 'short', day: 'numeric' });
          return (
            <li key={invitation.id} data-invitation-id={invitation.id} className="flex items-center gap-3 px-3 py-2 text-sm">
              <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0 flex-1 truncate">{invitationName(invitation)}</span>
              <span className="rounded bg-accent px-1.5 text-xs">{t(`role_${invitation.role}`)}</span>
              {invitation.expired && <span className="rounded bg-destructive/15 px-1.5 text-xs text-destructive">{t('expiredBadge')}</span>}
              <span className="text-xs text-muted-foreground">{invitation.expired ? t('expiredAt', { date }) : t('expiresAt', { date })}</span>
              <Button type="button" size="sm" variant="ghost" aria-label={t('copyLinkLabel')} onClick={() => void copy(invitation)}>
                <CopyIcon className="size-3.5" />
                {t('copyLink')}
              </Button>
              <Button
                type="button"
                size="icon"
                variant="ghost"
                aria-label={t('revokeLabel')}
                disabled={revoking === invitation.id}
                onClick={() => onRevoke(invitation)}
              >
                <XIcon className="size-4" />
              </Button>
            </li>
          );
        })}
      </ul>
      <p className="text-xs text-muted-foreground">{t('sectionNote')}</p>
    </section>
  );
}
