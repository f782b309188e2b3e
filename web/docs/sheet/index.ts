// The sheet editor of CSV and TSV files.
export { DocSheetEditor, NewSheetEditor, type DocSheetEditorProps, type NewSheetEditorProps } from './DocSheetEditor';
export { SheetFrame, type SheetFrameProps } from './SheetFrame';
export { SheetGrid, type SheetGridProps } from './SheetGrid';
export { SheetConflictPanel } from './SheetConflictPanel';
export { useSheetDocument, type SheetConflict, type ConflictChoice, type SheetDocument } from './useSheetDocument';
export { columnName, conflictCopyPath } from './names';
