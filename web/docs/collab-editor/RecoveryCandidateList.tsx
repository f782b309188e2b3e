import { useLocale, useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import type { RecoveryCandidate } from '../collab/checkpoints';

export interface RecoveryCandidateListProps {
  candidates: readonly RecoveryCandidate[];
  hasMore: boolean;
  failed: boolean;
  selectedId: string | null;
  onSelect(id: string): void;
  onMore(): void;
}

/** The deleted sessions of a path, one button each, newest first. */
export function RecoveryCandidateList({ candidates, hasMore, failed, selectedId, onSelect, onMore }: RecoveryCandidateListProps) {
  const t = useTranslations('DocEditor');
  const locale = useLocale();
  if (!candidates.length && !failed) return null;
  return (
    <section className="m-3 flex flex-col gap-2" aria-label={t('recoveryCandidates')} data-testid="recovery-candidates">
      <p className="text-sm font-medium">{t('recoveryCandidates')}</p>
      <div className="flex flex-wrap gap-2">
        {candidates.map((candidate, index) => (
          <Button
            key={candidate.id}
            size="sm"
            variant={candidate.id === selectedId ? 'default' : 'outline'}
            aria-pressed={candidate.id === selectedId}
            onClick={() => onSelect(candidate.id)}
          >
            {t('recoveryCandidate', { index: index + 1, date: new Date(candidate.deletedAt).toLocaleString(locale) })}
          </Button>
        ))}
        {hasMore ? (
          <Button size="sm" variant="ghost" onClick={onMore}>
            {t('recoveryMore')}
          </Button>
        ) : null}
      </div>
      {failed ? (
        <p role="alert" className="text-sm">
          {t('recoveryCandidatesFailed')}
        </p>
      ) : null}
    </section>
  );
}
