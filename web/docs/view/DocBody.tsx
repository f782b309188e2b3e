import { useEffect, useMemo, useRef } from 'react';
import { useAuth } from '../../app/auth/auth-store';
import { parseFrontMatter } from '../../app/docs/markdown-meta';
import { docSourceKindForRepo } from '../../app/docs/source';
import { colorForId } from '../../app/work/colors';
import { useDocCollab, type Peer } from '../collab/use-doc-collab';
import { useLiveDocView } from './live-view';
import { MarkdownView } from './MarkdownView';
import { SectionCaretMarkers } from './SectionCaretMarkers';

export interface DocBodyProps {
  projectId: string;
  repositoryId: string;
  path: string;
  /** The text from the document source. */
  fallbackMarkdown: string;
  /** Its blob id. */
  seedSha: string;
  /** Reports the text being shown. */
  onText?(text: string): void;
  /** Reports the other members on the document's live channel. */
  onPeers?(peers: readonly Peer[]): void;
  onWikilinkClick?(name: string): void;
  onDocFileClick?(path: string, fragment: string): void;
}

function useReported<T>(value: T, onValue: ((value: T) => void) | undefined): void {
  const report = useRef(onValue);
  report.current = onValue;
  useEffect(() => {
    report.current?.(value);
  }, [value]);
}

function LocalDocBody({ projectId, repositoryId, path, fallbackMarkdown, onText, onWikilinkClick, onDocFileClick }: DocBodyProps) {
  useReported(fallbackMarkdown, onText);
  const content = useMemo(() => parseFrontMatter(fallbackMarkdown).content, [fallbackMarkdown]);
  return (
    <MarkdownView content={content} docPath={path} projectId={projectId} repositoryId={repositoryId} onWikilinkClick={onWikilinkClick} onDocFileClick={onDocFileClick} />
  );
}

/** The member as others see them: display name (else e-mail) and a colour of their id. */
function useSelf(): { name: string; color: string } | null {
  const { user } = useAuth();
  return useMemo(() => {
    if (!user) return null;
    const meta = (user.user_metadata ?? {}) as Record<string, unknown>;
    const named = [meta.display_name, meta.name, meta.full_name, meta.account_name].find((v): v is string => typeof v === 'string' && v.trim() !== '');
    return { name: named?.trim() ?? user.email ?? user.id, color: colorForId(user.id) };
  }, [user]);
}

function LiveDocBody({ projectId, repositoryId, path, fallbackMarkdown, seedSha, onText, onPeers, onWikilinkClick, onDocFileClick }: DocBodyProps) {
  const self = useSelf();
  const view = useLiveDocView({ projectId, repositoryId, path, self, fallbackMarkdown, seedKey: seedSha });
  useReported(view.text, onText);
  useReported(view.peers, onPeers);
  const content = useMemo(() => parseFrontMatter(view.text).content, [view.text]);
  const container = useRef<HTMLDivElement>(null);
  return (
    <div ref={container} data-slot="doc-body" data-live={view.live ? 'yes' : 'no'} className="relative pr-8">
      <MarkdownView content={content} docPath={path} projectId={projectId} repositoryId={repositoryId} onWikilinkClick={onWikilinkClick} onDocFileClick={onDocFileClick} />
      <SectionCaretMarkers carets={view.carets} text={view.text} containerRef={container} />
    </div>
  );
}

/**
 * A document as read: the working copy's text for local vaults, or the live
 * view of a cloud document with the badges of the members editing it.
 */
export function DocBody(props: DocBodyProps) {
  if (docSourceKindForRepo(props.repositoryId) === 'local') {
    return (
      <div data-slot="doc-body" data-live="no" className="relative">
        <LocalDocPresence repositoryId={props.repositoryId} path={props.path} onPeers={props.onPeers} />
        <LocalDocBody {...props} />
      </div>
    );
  }
  return <LiveDocBody {...props} />;
}

/**
 * A local document has no live view to join its presence channel, so the reader joins it here, as
 * a viewer: members who have the same document of the same repository open see one another.
 */
function LocalDocPresence({ repositoryId, path, onPeers }: Pick<DocBodyProps, 'repositoryId' | 'path' | 'onPeers'>) {
  const self = useSelf();
  const { peers } = useDocCollab({ repositoryId, path, self, editing: false });
  useReported(peers, onPeers);
  return null;
}
