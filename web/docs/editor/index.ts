// The Markdown editor and the editors around it, as the documents area's
// pages and the shared-editing editor use them.
export { LivePreviewEditor, editorApi, type CollabPair, type CollabAwareness, type EditorApi, type LivePreviewEditorProps } from './LivePreviewEditor';
export { FormattingToolbar } from './FormattingToolbar';
export { DocEditorFrame, type DocEditorFrameProps, type Peer } from './DocEditorFrame';
export { DocEditorSwitch, LocalDocEditor, DocCreateEditor, CloudDocEditor, type DocEditorSwitchProps, type DocCreateEditorProps, type LocalDocEditorProps } from './DocEditors';
export { DocLinkDialog, AnchorDialog } from './DocLinkDialogs';
export { useAutosave, Autosave, AUTOSAVE_DEBOUNCE_MS, type AutosaveStatus, type AutosaveWriteRequest, type AutosaveWriteResult } from './autosave';
export { useDocAttachments, useMediaLoader, useWikilinkCandidates, attachmentCheck, MAX_UPLOAD_MB } from './hooks';
export { threeWayMerge } from './merge';
export { docOutline, sectionAnchorAt, buildDocLink, anchorSlug, anchorTag, type OutlineEntry } from './outline';
export { templatesForLocale, type DocTemplate } from './templates';
export { formatEdit, FORMAT_COMMANDS, type FormatCommand } from './format-commands';
export { parseMediaLabel, writeMediaLabel } from './media-label';
export { newDocPath, pastedAssetPath } from '../../app/docs/paths';
