// The filter state shared by the issue list and the board: in memory, one per window.
import { create } from 'zustand';
import type { PriorityKey } from '../../app/work/issues';
import type { IssueCriteria, IssueSort } from './filters';

export interface IssueFilterState {
  criteria: IssueCriteria;
  sort: IssueSort;
  setText(text: string): void;
  toggleStatus(key: string): void;
  togglePriority(key: PriorityKey): void;
  setSort(sort: IssueSort): void;
  apply(criteria: IssueCriteria, sort: IssueSort): void;
  clear(): void;
}

function toggled<T>(list: readonly T[] | undefined, value: T): T[] {
  const current = list ?? [];
  return current.includes(value) ? current.filter((entry) => entry !== value) : [...current, value];
}

export const issueFilterStore = create<IssueFilterState>()((set) => ({
  criteria: {},
  sort: null,
  setText: (text) => set((state) => ({ criteria: { ...state.criteria, text } })),
  toggleStatus: (key) => set((state) => ({ criteria: { ...state.criteria, status: toggled(state.criteria.status, key) } })),
  togglePriority: (key) => set((state) => ({ criteria: { ...state.criteria, priority: toggled(state.criteria.priority, key) } })),
  setSort: (sort) => set({ sort }),
  apply: (criteria, sort) => set({ criteria: { ...criteria }, sort }),
  clear: () => set({ criteria: {}, sort: null }),
}));
