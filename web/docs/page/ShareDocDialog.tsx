// The share dialog of a tree row: the document's link and its device share.
import { useTranslations } from 'use-intl';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../app/ui/dialog';
import { DocDeviceShareButton } from './DocDeviceShareButton';
import { DocLinkCopyButton } from './DocLinkCopyButton';
import { displayPath } from './open-selection';

export function ShareDocDialog({ repositoryId, path, onClose }: { repositoryId: string; path: string; onClose(): void }) {
  const t = useTranslations('ShareLink');
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('shareDocumentTitle')}</DialogTitle>
          <DialogDescription>{t('shareDocumentSubtitle')}</DialogDescription>
        </DialogHeader>
        <p className="font-mono text-sm">{displayPath(path)}</p>
        <div className="flex items-start gap-2">
          <DocLinkCopyButton repositoryId={repositoryId} path={path} enabled />
          <DocDeviceShareButton repositoryId={repositoryId} path={path} />
        </div>
      </DialogContent>
    </Dialog>
  );
}
