// The dialog that posts a reference to an item into a channel or direct message, and the share
// controls of an issue row.
import { useQueryClient } from '@tanstack/react-query';
import { Send } from 'lucide-react';
import { useMemo, useState, type ReactNode, type SyntheticEvent } from 'react';
import { useTranslations } from 'use-intl';
import { getSupabaseClient } from '../cloud/client';
import { useRouter } from '../router/nav-adapter';
import type { ShareTarget as LinkTarget } from '../share/links';
import { CopyLinkButton, ShareOnDeviceButton } from '../share/share-buttons';
import { Button } from '../ui/button';
import { FormDialog } from '../ui/form-dialog';
import { useSharedProjects, useSharedWorkspaces } from '../work/hooks';
import { useCurrentUserId, useShareDestinations } from './hooks';
import { chatKeys } from './keys';
import type { ShareTarget } from './records';
import { createShareSender, isValidShareNote, normaliseShareTarget, shareDestinations, type ShareSender } from './share-to-chat';

export interface ShareToChatDialogProps {
  target: ShareTarget;
  open: boolean;
  onOpenChange(open: boolean): void;
}

const fieldClass = 'h-9 w-full rounded-md border border-input bg-transparent px-2 text-sm disabled:opacity-50';

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

function ShareToChatForm({ target, open, onOpenChange, sender }: ShareToChatDialogProps & { sender: ShareSender }) {
  const t = useTranslations('ShareToChat');
  const userId = useCurrentUserId();
  const queryClient = useQueryClient();
  const { push } = useRouter();
  const [workspaceId, setWorkspaceId] = useState('');
  const [projectId, setProjectId] = useState('');
  const [destinationId, setDestinationId] = useState('');
  const [search, setSearch] = useState('');
  const [note, setNote] = useState('');
  const [sending, setSending] = useState(false);
  const [failed, setFailed] = useState(false);
  const [done, setDone] = useState<{ messageId: string; destination: string } | null>(null);

  const workspaces = useSharedWorkspaces();
  const projects = useSharedProjects();
  const workspaceKnown = workspaces.workspaces.some((w) => w.id === workspaceId);
  const project = projects.projects.find((p) => p.id === projectId && p.workspaceId === workspaceId);
  const destinations = useShareDestinations(workspaceKnown && project ? projectId : null);
  const entries = useMemo(
    () => shareDestinations(destinations.channels, destinations.peers, search, t('messageYourself')),
    [destinations.channels, destinations.peers, search, t],
  );
  const chosen = entries.find((entry) => entry.id === destinationId) ?? null;
  const noteValid = isValidShareNote(note);
  const loadFailed = workspaces.isError || projects.isError || destinations.isError;
  const canSend = !!userId && !!chosen && noteValid && !sending;

  const reset = () => {
    setWorkspaceId('');
    setProjectId('');
    setDestinationId('');
    setSearch('');
    setNote('');
    setSending(false);
    setFailed(false);
    setDone(null);
  };
  const changeOpen = (next: boolean) => {
    if (!next) reset();
    onOpenChange(next);
  };
  const send = async () => {
    if (!canSend || !chosen) return;
    setSending(true);
    setFailed(false);
    try {
      const reply = await sender.send(userId, { target: normaliseShareTarget(target), destinationChannelId: chosen.id, note });
      setDone({ messageId: reply.messageId, destination: chosen.id });
      void queryClient.invalidateQueries({ queryKey: chatKeys.messages(chosen.id) });
    } catch {
      setFailed(true);
    } finally {
      setSending(false);
    }
  };
  const retryLists = () => {
    if (workspaces.isError) workspaces.retry();
    if (projects.isError) projects.retry();
    if (destinations.isError) destinations.retry();
  };

  const notices = [t('noticeAccess')];
  if (target.kind === 'document') notices.push(t('noticeDocument'));
  if (target.kind === 'message' || target.kind === 'channel') notices.push(t('noticeConversation'));

  return (
    <FormDialog
      open={open}
      onOpenChange={changeOpen}
      title={t('title')}
      subtitle={t('subtitle')}
      cancelLabel={done ? t('close') : t('cancel')}
      submitLabel={done ? undefined : sending ? t('sending') : t('send')}
      submitDisabled={!canSend}
      busy={sending}
      onSubmit={done ? undefined : () => void send()}
    >
      <div data-slot="share-to-chat" className="flex flex-col gap-3">
        {done ? (
          <div className="flex flex-col items-start gap-2">
            <p role="status">{t('success')}</p>
            <Button
              onClick={() => {
                const path = `/messages/${encodeURIComponent(done.destination)}?m=${encodeURIComponent(done.messageId)}`;
                changeOpen(false);
                push(path);
              }}
            >
              {t('openDestination')}
            </Button>
          </div>
        ) : (
          <>
            {notices.map((notice) => (
              <p key={notice} className="rounded-md bg-muted px-3 py-2 text-xs text-muted-foreground">
                {notice}
              </p>
            ))}
            <Field label={t('workspace')} htmlFor="share-workspace">
              <select
                id="share-workspace"
                className={fieldClass}
                value={workspaceId}
                disabled={sending}
                onChange={(event) => {
                  setWorkspaceId(event.target.value);
                  setProjectId('');
                  setDestinationId('');
                }}
              >
                <option value="">{t('choose')}</option>
                {workspaces.workspaces.map((w) => (
                  <option key={w.id} value={w.id}>
                    {w.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('project')} htmlFor="share-project">
              <select
                id="share-project"
                className={fieldClass}
                value={projectId}
                disabled={sending || !workspaceId}
                onChange={(event) => {
                  setProjectId(event.target.value);
                  setDestinationId('');
                }}
              >
                <option value="">{t('choose')}</option>
                {projects.projects
                  .filter((p) => p.workspaceId === workspaceId)
                  .map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
              </select>
            </Field>
            <Field label={t('search')} htmlFor="share-search">
              <input
                id="share-search"
                className={fieldClass}
                value={search}
                disabled={sending}
                onChange={(event) => {
                  setSearch(event.target.value);
                  setDestinationId('');
                }}
              />
            </Field>
            <Field label={t('destination')} htmlFor="share-destination">
              <select
                id="share-destination"
                className={fieldClass}
                value={destinationId}
                disabled={sending || !project}
                onChange={(event) => setDestinationId(event.target.value)}
              >
                <option value="">{project && destinations.isLoading ? t('loading') : t('choose')}</option>
                {entries.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('note')} htmlFor="share-note">
              <textarea id="share-note" rows={3} className="w-full rounded-md border border-input bg-transparent px-2 py-1 text-sm" value={note} disabled={sending} onChange={(event) => setNote(event.target.value)} />
            </Field>
            {!noteValid && <p role="alert" className="text-sm text-destructive">{t('noteTooLong')}</p>}
            {loadFailed && (
              <div className="flex items-center gap-2 text-sm">
                <span>{t('loadFailed')}</span>
                <Button size="sm" variant="outline" onClick={retryLists}>
                  {t('tryAgain')}
                </Button>
              </div>
            )}
            <section className="rounded-md border border-border p-3 text-sm">
              <h3 className="mb-1 font-medium">{t('review')}</h3>
              <p data-slot="share-destination-preview">
                {t('destination')}: {chosen ? chosen.label : t('choose')}
              </p>
              <p>{t('linkToOriginal')}</p>
              {note !== '' && <p className="whitespace-pre-wrap text-muted-foreground">{note}</p>}
            </section>
            {failed && <p role="alert" className="text-sm text-destructive">{t('failed')}</p>}
          </>
        )}
      </div>
    </FormDialog>
  );
}

function SenderScope(props: ShareToChatDialogProps) {
  const [sender] = useState(() => createShareSender(getSupabaseClient()));
  return <ShareToChatForm {...props} sender={sender} />;
}

/** The share-to-chat dialog: a fresh form and sender per signed-in user and target. */
export function ShareToChatDialog(props: ShareToChatDialogProps) {
  const userId = useCurrentUserId();
  return <SenderScope key={`${userId ?? ''}:${JSON.stringify(normaliseShareTarget(props.target))}`} {...props} />;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** An issue row's share controls; their pointer and key events stay off the (draggable) row. */
export function ShareIssueToChat({ issueId, onShare }: { issueId: string; onShare?(): void }) {
  const t = useTranslations('ShareToChat');
  const target: LinkTarget = { kind: 'issue', id: issueId };
  return (
    <div data-slot="share-issue-to-chat" className="flex items-center gap-0.5" onPointerDown={stop} onMouseDown={stop} onClick={stop} onKeyDown={stop}>
      <CopyLinkButton target={target} compact />
      <ShareOnDeviceButton target={target} />
      {onShare && (
        <Button type="button" size="icon" variant="ghost" aria-label={t('title')} title={t('title')} onClick={onShare}>
          <Send className="size-4" aria-hidden />
        </Button>
      )}
    </div>
  );
}
