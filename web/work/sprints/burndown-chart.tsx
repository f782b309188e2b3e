import { useTranslations } from 'use-intl';
import type { SprintSummary } from '../../app/work/sprints';
import { BURNDOWN, burndownGeometry } from './rules';

/** Remaining points per day against the straight line from the committed points to zero. */
export function BurndownChart({ sprint, committedPoints }: { sprint: SprintSummary; committedPoints: number }) {
  const t = useTranslations('Sprints');
  const geometry = burndownGeometry(sprint.workingDays, committedPoints, sprint.burndown);
  const { ideal, actual } = geometry;
  return (
    <section data-slot="burndown" className="rounded-lg border border-border p-3">
      <h3 className="text-sm font-semibold">{t('burndown')}</h3>
      <p className="text-xs text-muted-foreground">{t('burndownSubtitle', { days: Math.max(sprint.workingDays, 1) })}</p>
      <svg viewBox={`0 0 ${BURNDOWN.width} ${BURNDOWN.height}`} className="mt-2 w-full" role="img" aria-label={t('burndown')}>
        <line data-slot="burndown-ideal" x1={ideal.x1} y1={ideal.y1} x2={ideal.x2} y2={ideal.y2} className="stroke-muted-foreground" strokeWidth={1} strokeDasharray="4 3" />
        {actual.length > 0 && (
          <polyline
            data-slot="burndown-actual"
            points={actual.map((point) => `${point.x},${point.y}`).join(' ')}
            fill="none"
            className="stroke-primary"
            strokeWidth={2}
          />
        )}
        {actual.map((point, day) => (
          <circle key={day} cx={point.x} cy={point.y} r={2} className="fill-primary" />
        ))}
      </svg>
      <div className="mt-1 flex gap-4 text-xs text-muted-foreground">
        <span className="flex items-center gap-1">
          <span className="inline-block w-4 border-t border-dashed border-muted-foreground" />
          {t('ideal')}
        </span>
        <span className="flex items-center gap-1">
          <span className="inline-block w-4 border-t-2 border-primary" />
          {t('actual')}
        </span>
      </div>
    </section>
  );
}
