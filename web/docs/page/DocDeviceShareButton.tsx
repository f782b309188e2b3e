// The device-share control of a document: the share identity is resolved first,
// so the platform's share sheet gets a link that survives renames.
import { Loader2Icon, RotateCwIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { getSupabaseClient } from '../../app/cloud/client';
import { resolveDocShareIdentity } from '../../app/cloud/shared-documents';
import { ShareOnDeviceButton } from '../../app/share/share-buttons';
import { Button } from '../../app/ui/button';

type Identity = { kind: 'resolving' } | { kind: 'resolved'; id: string } | { kind: 'failed' };

export function DocDeviceShareButton({ repositoryId, path }: { repositoryId: string; path: string }) {
  const t = useTranslations('ShareLink');
  const [identity, setIdentity] = useState<Identity>({ kind: 'resolving' });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    setIdentity({ kind: 'resolving' });
    resolveDocShareIdentity(getSupabaseClient(), repositoryId, path)
      .then((result) => {
        if (current) setIdentity(result.kind === 'resolved' ? { kind: 'resolved', id: result.data } : { kind: 'failed' });
      })
      .catch(() => {
        if (current) setIdentity({ kind: 'failed' });
      });
    return () => {
      current = false;
    };
  }, [repositoryId, path, attempt]);

  if (identity.kind === 'resolved') return <ShareOnDeviceButton target={{ kind: 'document', id: identity.id }} labelKey="shareUsingDevice" />;
  if (identity.kind === 'failed') {
    return (
      <Button type="button" size="sm" variant="ghost" onClick={() => setAttempt((n) => n + 1)}>
        <RotateCwIcon className="size-4" aria-hidden />
        {t('retryPreparingShare')}
      </Button>
    );
  }
  return (
    <Button type="button" size="icon" variant="ghost" disabled aria-label={t('shareUsingDevice')} title={t('preparingShare')}>
      <Loader2Icon className="size-4 animate-spin" aria-hidden />
    </Button>
  );
}
