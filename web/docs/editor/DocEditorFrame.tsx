import { useEffect, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import type { AutosaveStatus } from './autosave';
import { DocLinkDialog, AnchorDialog } from './DocLinkDialogs';
import { FormattingToolbar } from './FormattingToolbar';
import type { LoadMedia } from './live-preview';
import { LivePreviewEditor, type CollabPair, type EditorApi } from './LivePreviewEditor';
import type { WikilinkCandidate } from './wikilinks';

export const ATTACH_ACCEPT = '.png,.jpg,.jpeg,.gif,.webp,.svg,.pdf,.mp4,.webm,.mov,.m4v';

export interface Peer {
  name: string;
  color: string;
}

export interface DocEditorFrameProps {
  path: string;
  value: string;
  status: AutosaveStatus;
  peers?: readonly Peer[];
  collab?: CollabPair | null;
  loading?: boolean;
  loadError?: string | null;
  onRetryLoad?(): void;
  attaching?: boolean;
  errorMessage?: string | null;
  checkpointWarning?: ReactNode;
  onCopyCheckpointDraft?(): void;
  onRetryCheckpoint?(): void;
  onReviewCheckpoint?(): void;
  recoveryValue?: string | null;
  onRecoverDraft?(): void;
  recoveryCopyOnly?: boolean;
  autoFocus?: boolean;
  editorApiRef?: MutableRefObject<EditorApi | null>;
  wikilinkCandidates?: readonly WikilinkCandidate[];
  onChange(text: string): void;
  onRetrySave?(): void;
  onClose(): void;
  onAttachFile?(file: File): void;
  loadMedia?: LoadMedia;
  /** Changes of this key mount a fresh editor with the current value (a reloaded or merged text). */
  editorKey?: string | number;
}

/** The frame around a Markdown editor: header with status and buttons, toolbar, dialogs, notices. */
export function DocEditorFrame(props: DocEditorFrameProps) {
  const t = useTranslations('DocEditor');
  const ownApi = useRef<EditorApi | null>(null);
  const api = props.editorApiRef ?? ownApi;
  const fileInput = useRef<HTMLInputElement>(null);
  const [docLinkOpen, setDocLinkOpen] = useState(false);
  const [docLinkLabel, setDocLinkLabel] = useState('');
  const [anchorOpen, setAnchorOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  // A closed dialog hands the focus back to the editor, after the dialog's
  // own focus restoring (which would leave it on the page).
  const dialogOpen = docLinkOpen || anchorOpen;
  const wasOpen = useRef(false);
  useEffect(() => {
    const closed = wasOpen.current && !dialogOpen;
    wasOpen.current = dialogOpen;
    if (!closed) return;
    const timer = setTimeout(() => root.current?.querySelector<HTMLElement>('.cm-content')?.focus(), 0);
    return () => clearTimeout(timer);
  }, [dialogOpen]);
  const {
    path,
    value,
    status,
    peers = [],
    loading = false,
    loadError,
    attaching = false,
    errorMessage,
    checkpointWarning,
    recoveryValue,
    onAttachFile,
    onRetrySave,
  } = props;
  const showingRecovery = recoveryValue !== null && recoveryValue !== undefined;
  const statusText = status === 'pending' ? t('saving') : status === 'saved' ? t('saved') : '';
  const failedLoad = loadError !== null && loadError !== undefined;
  const showEditor = !showingRecovery && !failedLoad && !loading;

  return (
    <div ref={root} className="flex h-full min-h-0 flex-col" data-testid="doc-editor-frame">
      <header className="sticky top-0 z-10 flex items-center gap-3 border-b bg-[var(--background,#fff)] px-3 py-2">
        <span className="min-w-0 flex-1 truncate text-sm font-medium" data-testid="doc-editor-path">
          {path.split('/').join(' / ')}
        </span>
        {peers.length > 0 ? (
          <span className="flex items-center -space-x-1">
            <span className="sr-only">{t('peers')}</span>
            {peers.map((peer, index) => (
              <span
                key={`${peer.name}-${index}`}
                title={peer.name}
                style={{ background: peer.color }}
                className="inline-flex size-6 items-center justify-center rounded-full text-xs font-semibold text-white ring-2 ring-[var(--background,#fff)]"
              >
                {(peer.name[0] ?? '?').toUpperCase()}
              </span>
            ))}
          </span>
        ) : null}
        <span role="status" className="text-xs opacity-70" data-testid="doc-editor-status">
          {statusText}
        </span>
        {onAttachFile && !showingRecovery ? (
          <>
            <Button size="sm" variant="outline" disabled={attaching} onClick={() => fileInput.current?.click()}>
              {attaching ? t('attaching') : t('attach')}
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept={ATTACH_ACCEPT}
              hidden
              data-testid="doc-editor-file"
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = '';
                if (file) onAttachFile(file);
              }}
            />
          </>
        ) : null}
        {(status === 'conflict' || status === 'error') && onRetrySave ? (
          <Button size="sm" onClick={onRetrySave}>
            {t('save')}
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={props.onClose}>
          {t('close')}
        </Button>
      </header>
      {!loading && !showingRecovery ? (
        <FormattingToolbar
          onCommand={(command) => api.current?.runCommand(command)}
          onInsertDocLink={() => {
            setDocLinkLabel(api.current?.getSelectionText() ?? '');
            setDocLinkOpen(true);
          }}
          onInsertAnchor={() => setAnchorOpen(true)}
        />
      ) : null}
      {docLinkOpen ? (
        <DocLinkDialog
          open={docLinkOpen}
          onOpenChange={setDocLinkOpen}
          candidates={props.wikilinkCandidates ?? []}
          currentDoc={{ path, body: value }}
          initialLabel={docLinkLabel}
          onInsert={(text) => api.current?.replaceSelection(text)}
        />
      ) : null}
      {anchorOpen ? <AnchorDialog open={anchorOpen} onOpenChange={setAnchorOpen} docBody={value} onInsert={(text) => api.current?.insertAtCursor(text)} /> : null}
      {errorMessage ? (
        <div role="alert" className="m-3 rounded border border-[var(--destructive,#dc2626)] px-3 py-2 text-sm">
          {errorMessage}
        </div>
      ) : null}
      {checkpointWarning ? (
        <div role="alert" className="m-3 flex flex-wrap items-center gap-2 rounded border px-3 py-2 text-sm">
          <span className="flex-1">{checkpointWarning}</span>
          {props.onCopyCheckpointDraft ? (
            <Button size="sm" variant="outline" onClick={props.onCopyCheckpointDraft}>
              {t('copyServerDraft')}
            </Button>
          ) : null}
          {props.onRetryCheckpoint ? (
            <Button size="sm" variant="outline" onClick={props.onRetryCheckpoint}>
              {t('retryLoad')}
            </Button>
          ) : null}
          {props.onReviewCheckpoint ? (
            <Button size="sm" variant="outline" onClick={props.onReviewCheckpoint}>
              {t('checkpointReview')}
            </Button>
          ) : null}
        </div>
      ) : null}
      {showingRecovery ? (
        <div className="m-3 flex flex-col gap-2">
          <label className="text-sm font-medium" htmlFor="doc-recovery-draft">
            {t('recoveryDraftLabel')}
          </label>
          <textarea id="doc-recovery-draft" readOnly value={recoveryValue ?? ''} className="min-h-48 rounded border p-2 font-mono text-sm" />
          <div className="flex gap-2">
            {props.onRecoverDraft ? (
              <Button size="sm" onClick={props.onRecoverDraft}>
                {props.recoveryCopyOnly ? t('copyServerDraft') : t('copyDraftAndResume')}
              </Button>
            ) : null}
            {failedLoad && props.onRetryLoad ? (
              <Button size="sm" variant="outline" onClick={props.onRetryLoad}>
                {t('retryLoad')}
              </Button>
            ) : null}
          </div>
        </div>
      ) : failedLoad ? (
        <div className="m-3 flex flex-col items-start gap-2">
          {loadError ? (
            <p role="alert" className="text-sm">
              {loadError}
            </p>
          ) : null}
          {props.onRetryLoad ? (
            <Button size="sm" variant="outline" onClick={props.onRetryLoad}>
              {t('retryLoad')}
            </Button>
          ) : null}
        </div>
      ) : loading ? (
        <p className="m-3 text-sm opacity-70">{t('loading')}</p>
      ) : null}
      {showEditor ? (
        <div className="flex min-h-0 flex-1 flex-col overflow-auto px-3 py-2">
          <LivePreviewEditor
            key={props.editorKey}
            initialValue={value}
            onChange={props.onChange}
            collab={props.collab}
            autoFocus={props.autoFocus}
            ariaLabel={t('editorLabel')}
            wikilinkCandidates={props.wikilinkCandidates}
            docPath={path}
            onAttachFile={onAttachFile}
            loadMedia={props.loadMedia}
            apiRef={api}
          />
          {onAttachFile ? <p className="mt-2 text-xs opacity-60">{t('attachHint')}</p> : null}
        </div>
      ) : null}
    </div>
  );
}
