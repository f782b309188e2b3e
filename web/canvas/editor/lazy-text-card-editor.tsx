import { lazy, Suspense } from 'react';
import type { TextCardEditorProps } from './TextCardEditor';

const TextCardEditor = lazy(() => import('./TextCardEditor').then((module) => ({ default: module.TextCardEditor })));

/** The card text editor, loaded on first use; an empty area of the same layout until then. */
export function LazyTextCardEditor(props: TextCardEditorProps) {
  return (
    <Suspense fallback={<div className="h-full w-full px-3 py-2" data-slot="canvas-text-editor-loading" />}>
      <TextCardEditor {...props} />
    </Suspense>
  );
}
