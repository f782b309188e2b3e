// Who else has the open document in front of them: one round avatar per
// member on the document's presence channel, and who of them is editing.
import { useTranslations } from 'use-intl';
import { useEditingMember } from '../collab-editor/member';
import { useDocCollab, type Peer } from '../collab/use-doc-collab';

export function DocPresenceAvatars({ repositoryId, path }: { repositoryId: string; path: string }) {
  const member = useEditingMember();
  const { peers } = useDocCollab({
    repositoryId,
    path,
    self: member ? { name: member.name, color: member.color } : null,
    editing: false,
  });
  return <PresenceList peers={peers} />;
}

export function PresenceList({ peers }: { peers: readonly Peer[] }) {
  const t = useTranslations('Docs');
  if (peers.length === 0) return null;
  const editing = peers.filter((peer) => peer.editing).map((peer) => peer.name);
  return (
    <div data-slot="doc-presence" className="flex items-center gap-2">
      <span className="sr-only">{t('presenceLabel')}</span>
      <ul className="flex -space-x-1.5">
        {peers.map((peer) => (
          <li
            key={peer.key}
            title={peer.name}
            className="flex size-6 items-center justify-center rounded-full border-2 border-background text-[11px] font-semibold text-white"
            style={{ backgroundColor: peer.color }}
          >
            {peer.name.slice(0, 1).toUpperCase()}
          </li>
        ))}
      </ul>
      {editing.length > 0 && <span className="text-xs text-muted-foreground">{t('editingBy', { names: editing.join(', ') })}</span>}
    </div>
  );
}
