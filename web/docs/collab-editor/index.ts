// The shared editor of cloud documents and what stands in for it when a document cannot be opened.
export { CollaborativeDocLoader, MissingDocEditor, type CollaborativeDocLoaderProps, type MissingDocEditorProps } from './CollaborativeDocLoader';
export { CollaborativeDocEditor, type CollaborativeDocEditorProps } from './CollaborativeDocEditor';
export { CheckpointReviewDialog, type CheckpointReviewDialogProps } from './CheckpointReviewDialog';
export { RecoveryCandidateList } from './RecoveryCandidateList';
export { useDetachedRecovery } from './use-detached-recovery';
export { DurableGate, type GateHost } from './gate';
export { rememberMovedDoc, movedDocFor, forgetMovedDoc } from './moved-docs';
