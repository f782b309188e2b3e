import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../auth/auth-store';
import { useAcceptInvitation, useDeclineInvitation } from '../members/api';
import { queueInvitationDestination } from '../share/invitation-destination';
import { pendingShareStore } from '../share/pending-share';
import { Button } from '../ui/button';
import { toastStore } from '../ui/toast';
import { useMyInvitations } from '../work/hooks';

/** An invitation addressed to the signed-in user, as `my_invitations` answers it. */
export interface PendingInvitation {
  id: string;
  token: string;
  scope: 'workspace' | 'project';
  inviterName: string | null;
  targetName: string;
  role: 'owner' | 'admin' | 'developer' | 'member';
  destination?: string | null;
  expired?: boolean;
}

interface RememberedDestination {
  token: string;
  path: string;
  accountId: string;
  revision: number;
}

/** The workspace step's invitations: accept joins, decline drops; then the status is read again. */
export function PendingInvitations({ onAccepted }: { onAccepted(): Promise<void> | void }) {
  const t = useTranslations('Onboarding');
  const tInvitations = useTranslations('Invitations');
  const tAccept = useTranslations('InvitationAccept');
  const { query, list } = useMyInvitations();
  const accept = useAcceptInvitation();
  const decline = useDeclineInvitation();
  const [actionFailed, setActionFailed] = useState(false);
  const [followUp, setFollowUp] = useState<'idle' | 'running' | 'failed'>('idle');
  const invitations = (list as unknown as readonly PendingInvitation[]).filter((invitation) => !invitation.expired);
  const busy = accept.isPending || decline.isPending || followUp === 'running';
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The destination of the accepted invitation still to check, until a check completes.
  const remembered = useRef<RememberedDestination | null>(null);

  // Follow-up of an accept: the destination (an issue inside the invitation) is checked and waits as
  // the pending share target, opening once the shell shows (a share link received meanwhile wins);
  // then the status is read again. A retry runs whatever did not complete.
  const runFollowUp = async () => {
    setFollowUp('running');
    try {
      const destination = remembered.current;
      if (destination) {
        const outcome = await queueInvitationDestination(destination.token, destination.path, destination.accountId, () => mounted.current, destination.revision);
        if (outcome === 'failed') throw new Error('the destination could not be checked');
        remembered.current = null;
        if (outcome === 'unavailable' && mounted.current) toastStore.getState().show(t('destinationFailed'), 'error');
      }
      await onAccepted();
      if (mounted.current) setFollowUp('idle');
    } catch {
      if (mounted.current) setFollowUp('failed');
    }
  };

  if (query.isPending) return <p className="text-sm text-muted-foreground">{t('invitationsLoading')}</p>;
  if (query.isError) {
    return (
      <div role="alert" className="flex items-center gap-2 text-sm">
        {t('invitationsLoadFailed')}
        <Button type="button" size="sm" variant="outline" onClick={() => void query.refetch()}>
          {t('invitationsRetry')}
        </Button>
      </div>
    );
  }
  if (invitations.length === 0 && followUp === 'idle') return null;

  return (
    <section data-slot="pending-invitations" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">{t('invitationsTitle')}</h3>
      {(actionFailed || followUp === 'failed') && (
        <div role="alert" className="flex items-center gap-2 rounded-md bg-destructive/10 px-3 py-2 text-sm text-destructive">
          {t('invitationActionFailed')}
          {followUp === 'failed' && (
            <Button type="button" size="sm" variant="outline" onClick={() => void runFollowUp()}>
              {t('invitationsRetry')}
            </Button>
          )}
        </div>
      )}
      <ul className="flex flex-col gap-2">
        {invitations.map((invitation) => {
          const values = { inviter: invitation.inviterName || t('unknownInviter'), name: invitation.targetName };
          return (
            <li key={invitation.id} data-invitation-id={invitation.id} className="flex flex-col gap-2 rounded-lg border border-border p-3">
              <span className="text-sm">
                {invitation.scope === 'project' ? tInvitations('bannerLineProject', values) : tInvitations('bannerLineWorkspace', values)}
              </span>
              <span className="text-xs text-muted-foreground">{tAccept(`role_${invitation.role}`)}</span>
              <div className="flex justify-end gap-2">
                <Button
                  type="button"
                  size="sm"
                  variant="ghost"
                  disabled={busy}
                  onClick={() => {
                    setActionFailed(false);
                    decline.mutate(invitation.token, { onError: () => setActionFailed(true) });
                  }}
                >
                  {tAccept('decline')}
                </Button>
                <Button
                  type="button"
                  size="sm"
                  disabled={busy}
                  onClick={() => {
                    setActionFailed(false);
                    const revision = pendingShareStore.getState().revision;
                    accept.mutate(invitation.token, {
                      onSuccess: (reply) => {
                        const accountId = authStore.getState().user?.id;
                        const path = reply?.destination ?? null;
                        remembered.current = path && accountId ? { token: invitation.token, path, accountId, revision } : null;
                        void runFollowUp();
                      },
                      onError: () => setActionFailed(true),
                    });
                  }}
                >
                  {tInvitations('bannerAccept')}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
