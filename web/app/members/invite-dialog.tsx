import { CheckIcon } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject } from '../context/hooks';
import { localeStore } from '../i18n/locale-store';
import { useRouter } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { FormDialog } from '../ui/form-dialog';
import { Input, Label } from '../ui/inputs';
import { useToast } from '../ui/toast';
import { UserAvatar } from '../ui/user-avatar';
import { useMemberDirectory, useProjectMembers } from '../work/hooks';
import type { Member, MemberRole } from '../work/records';
import { useInvite, type InviteReply, type InviteScope } from './api';
import { inviteCandidates, isEmailEntry, PROJECT_ROLES, toWireRole } from './rules';

interface InviteTexts {
  userLabel: string;
  userPlaceholder: string;
  noCandidates: string;
  emailNote: string;
  roleLabel: string;
  note: string;
}

/** The shared form of both invite dialogs: the entry, the candidates and the role switch. */
function InviteFields({
  texts,
  entry,
  onEntry,
  candidates,
  chosen,
  onChoose,
  role,
  onRole,
}: {
  texts: InviteTexts;
  entry: string;
  onEntry(value: string): void;
  candidates: readonly Member[];
  chosen: Member | null;
  onChoose(member: Member): void;
  role: MemberRole;
  onRole(role: MemberRole): void;
}) {
  const tRoles = useTranslations('Members');
  const email = isEmailEntry(entry);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-2">
        <Label htmlFor="invite-entry">{texts.userLabel}</Label>
        <Input id="invite-entry" data-slot="invite-entry" autoFocus value={entry} placeholder={texts.userPlaceholder} onChange={(event) => onEntry(event.target.value)} />
        <ul data-slot="invite-candidates" className="flex flex-col gap-1">
          {candidates.map((candidate) => {
            const selected = chosen?.userId === candidate.userId;
            return (
              <li key={candidate.userId}>
                <button
                  type="button"
                  aria-pressed={selected}
                  data-user-id={candidate.userId}
                  onClick={() => onChoose(candidate)}
                  className={cn('flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent', selected && 'bg-accent')}
                >
                  <UserAvatar user={candidate} size={22} />
                  <span className="truncate">{candidate.name}</span>
                  <span className="truncate text-xs text-muted-foreground">@{candidate.accountName}</span>
                  {selected && <CheckIcon className="ml-auto size-4 text-primary" />}
                </button>
              </li>
            );
          })}
        </ul>
        {email && !chosen ? (
          <p data-slot="invite-email-note" className="text-xs text-muted-foreground">{texts.emailNote}</p>
        ) : (
          candidates.length === 0 && <p className="text-xs text-muted-foreground">{texts.noCandidates}</p>
        )}
      </div>
      <div className="flex flex-col gap-2">
        <span className="text-sm font-medium">{texts.roleLabel}</span>
        <div role="radiogroup" aria-label={texts.roleLabel} className="flex gap-1 rounded-md border border-border p-1">
          {PROJECT_ROLES.map((option) => (
            <button
              key={option}
              type="button"
              role="radio"
              aria-checked={role === option}
              onClick={() => onRole(option)}
              className={cn('flex-1 rounded px-2 py-1 text-sm', role === option ? 'bg-primary text-primary-foreground' : 'hover:bg-accent')}
            >
              {tRoles(`role${option}`)}
            </button>
          ))}
        </div>
      </div>
      <p className="text-xs text-muted-foreground">{texts.note}</p>
    </div>
  );
}

/** The state of an invite form; typing clears the chosen candidate. */
function useInviteForm(exclude: ReadonlySet<string>) {
  const directory = useMemberDirectory();
  const [entry, setEntry] = useState('');
  const [chosen, setChosen] = useState<Member | null>(null);
  const [role, setRole] = useState<MemberRole>('Member');
  const candidates = useMemo(() => inviteCandidates(directory, entry, exclude), [directory, entry, exclude]);
  const canSend = chosen !== null || isEmailEntry(entry);
  return {
    entry,
    chosen,
    role,
    candidates,
    canSend,
    onEntry: (value: string) => {
      setEntry(value);
      setChosen(null);
    },
    onChoose: setChosen,
    onRole: setRole,
    reset: () => {
      setEntry('');
      setChosen(null);
      setRole('Member');
    },
    /** Who to invite: the chosen user, else the lower-cased address. */
    who: () => (chosen ? { targetUserId: chosen.userId } : { email: entry.trim().toLowerCase() }),
  };
}

/** Invites somebody to the selected project: a registered user directly, anybody else by e-mail. */
export function InviteDialog({ open, onOpenChange, destination }: { open: boolean; onOpenChange(open: boolean): void; destination?: string }) {
  const t = useTranslations('Invite');
  const tCommon = useTranslations('common');
  const project = useCurrentProject();
  const members = useProjectMembers(project?.id);
  const exclude = useMemo(() => new Set(members.map((member) => member.userId).filter(Boolean)), [members]);
  const form = useInviteForm(exclude);
  const invite = useInvite();
  const toast = useToast();
  const { push } = useRouter();

  const submit = () => {
    if (!project || !form.canSend) return;
    const who = form.who();
    const name = form.chosen?.name ?? who.email ?? '';
    invite.mutate(
      { target: { scope: 'project', projectId: project.id }, ...who, role: toWireRole(form.role), locale: localeStore.getState().locale, destination },
      {
        onSuccess: (reply: InviteReply) => {
          if (reply.mode === 'added') toast(t('toastAdded', { name }));
          else if (who.email && reply.emailSent) toast(t('toastEmailSent', { email: who.email }));
          else toast(t('toastInvited', { name }));
          form.reset();
          onOpenChange(false);
          if (!destination) push('/members');
        },
        onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      width={460}
      title={t('title')}
      subtitle={t('subtitle')}
      submitLabel={t('submit')}
      submitDisabled={!form.canSend || !project}
      onSubmit={submit}
      busy={invite.isPending}
    >
      <div data-slot="invite-dialog">
        <InviteFields
          texts={{
            userLabel: t('userLabel'),
            userPlaceholder: t('userPlaceholder'),
            noCandidates: t('noCandidates'),
            emailNote: t('emailInviteNote'),
            roleLabel: t('roleLabel'),
            note: t('inviteNote'),
          }}
          {...form}
        />
      </div>
    </FormDialog>
  );
}

const NO_ONE: ReadonlySet<string> = new Set();

/** Invites somebody to a workspace (the workspace settings' members section). */
export function WorkspaceInviteDialog({ open, onOpenChange, workspaceId }: { open: boolean; onOpenChange(open: boolean): void; workspaceId: string }) {
  const t = useTranslations('WorkspaceSettings');
  const tCommon = useTranslations('common');
  const form = useInviteForm(NO_ONE);
  const invite = useInvite();
  const toast = useToast();

  const submit = () => {
    if (!form.canSend) return;
    const target: InviteScope = { scope: 'workspace', workspaceId };
    const who = form.who();
    invite.mutate(
      { target, ...who, role: toWireRole(form.role), locale: localeStore.getState().locale },
      {
        onSuccess: (reply) => toast(who.email && reply.emailSent ? t('inviteModalToastEmailSent', { email: who.email }) : t('membersInviteToast')),
        onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      },
    );
    form.reset();
    onOpenChange(false);
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      width={460}
      title={t('inviteModalTitle')}
      subtitle={t('inviteModalSubtitle')}
      submitLabel={invite.isPending ? t('inviteModalSubmitting') : t('inviteModalSubmit')}
      submitDisabled={!form.canSend || invite.isPending}
      onSubmit={submit}
    >
      <div data-slot="workspace-invite-dialog">
        <InviteFields
          texts={{
            userLabel: t('inviteModalUserLabel'),
            userPlaceholder: t('inviteModalUserPlaceholder'),
            noCandidates: t('inviteModalNoCandidates'),
            emailNote: t('inviteModalEmailNote'),
            roleLabel: t('inviteModalRoleLabel'),
            note: t('inviteModalNote'),
          }}
          {...form}
        />
      </div>
    </FormDialog>
  );
}
