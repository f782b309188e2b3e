import { useTranslations } from 'use-intl';
import type { FocusStatus } from '../../app/chat/records';
import { Button } from '../../app/ui/button';

/** The line above the list when a link named a message that is gone or could not be read. */
export function SharedMessageStatus({ status, retry }: { status: FocusStatus; retry(): void }) {
  const t = useTranslations('Messages');
  if (status === 'missing') {
    return <p data-slot="shared-message-status" className="border-b border-border bg-muted px-4 py-2 text-sm">{t('sharedMissing')}</p>;
  }
  if (status === 'temporary') {
    return (
      <div data-slot="shared-message-status" className="flex items-center gap-3 border-b border-border bg-muted px-4 py-2 text-sm">
        <span>{t('sharedTemporary')}</span>
        <Button size="sm" variant="outline" onClick={retry}>
          {t('tryAgain')}
        </Button>
      </div>
    );
  }
  return null;
}
