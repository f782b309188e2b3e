// Who else has the open document in front of them: one round avatar per
// member on the document's live channel, and who of them is editing. The
// document view joins that channel; it reports the members here.
import { useTranslations } from 'use-intl';
import type { Peer } from '../collab/use-doc-collab';

export function DocPresenceAvatars({ peers }: { peers: readonly Peer[] }) {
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
