// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { SecurityAlert } from '../../app/work/development';
import { alertsOfProject } from './rules';

const alert = (id: string, state: SecurityAlert['state'], severity: SecurityAlert['severity'], updatedAt: string | null, repositoryId = 'r1') => ({
  id,
  repositoryId,
  state,
  severity,
  updatedAt,
});

describe('alertsOfProject', () => {
  it('puts a fixed critical alert after an open low one', () => {
    const list = [alert('fixed-critical', 'fixed', 'critical', '2026-03-10T00:00:00Z'), alert('open-low', 'open', 'low', '2026-01-01T00:00:00Z')];
    expect(alertsOfProject(list, new Set(['r1'])).map((entry) => entry.id)).toEqual(['open-low', 'fixed-critical']);
  });

  it('orders open first, then severity, then newest update with no time last, keeping only the project repositories', () => {
    const list = [
      alert('dismissed-high', 'dismissed', 'high', '2026-03-10T00:00:00Z'),
      alert('open-unknown', 'open', 'unknown', '2026-03-10T00:00:00Z'),
      alert('open-high-old', 'open', 'high', '2026-03-01T00:00:00Z'),
      alert('open-high-none', 'open', 'high', null),
      alert('open-high-new', 'open', 'high', '2026-03-05T00:00:00Z'),
      alert('open-critical', 'open', 'critical', '2026-01-01T00:00:00Z', 'r2'),
      alert('open-medium', 'open', 'medium', '2026-01-01T00:00:00Z'),
      alert('elsewhere', 'open', 'critical', '2026-03-10T00:00:00Z', 'r9'),
      alert('fixed-low', 'fixed', 'low', '2026-03-11T00:00:00Z'),
      alert('fixed-critical', 'fixed', 'critical', '2026-01-01T00:00:00Z'),
    ];
    expect(alertsOfProject(list, new Set(['r1', 'r2'])).map((entry) => entry.id)).toEqual([
      'open-critical',
      'open-high-new',
      'open-high-old',
      'open-high-none',
      'open-medium',
      'open-unknown',
      'fixed-critical',
      'dismissed-high',
      'fixed-low',
    ]);
  });
});
