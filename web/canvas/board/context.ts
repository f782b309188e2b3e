import { createContext, useContext } from 'react';
import type * as Y from 'yjs';
import type { CanvasBoardState } from './use-canvas-board';

/** What every card of the board reaches without passing it through the graph view's node data. */
/** The board's actions: all stable for the life of one document. */
export type BoardActions = Pick<
  CanvasBoardState,
  'dispatch' | 'pressCard' | 'choose' | 'beginTextEdit' | 'nudgeCard' | 'removeCard' | 'patchCard' | 'resize' | 'runUndo' | 'runRedo' | 'history'
>;

export interface BoardContextValue {
  actions: BoardActions;
  doc: Y.Doc;
  touch: boolean;
  onOpenFile?: (path: string) => void;
  openLink?: (url: string) => void;
  /** A press on a card, for double-tap detection. */
  onCardPress: (id: string, event: React.PointerEvent) => void;
  onCardRelease: (id: string, event: React.PointerEvent) => void;
  /** The multi-selection checkbox of a card. */
  toggleChecked: (id: string, checked: boolean) => void;
}

export const BoardContext = createContext<BoardContextValue | null>(null);

export function useBoardContext(): BoardContextValue {
  const value = useContext(BoardContext);
  if (!value) throw new Error('Canvas board context missing');
  return value;
}
