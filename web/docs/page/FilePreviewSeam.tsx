// The main area's place for a file that is neither a document nor a canvas.
// It names the file and offers nothing more until the file previews are mounted here.
import { useTranslations } from 'use-intl';
import { displayPath } from './open-selection';

export interface DocFilePreviewSeamProps {
  projectId: string;
  repositoryId: string;
  path: string;
}

export function DocFilePreviewSeam({ path }: DocFilePreviewSeamProps) {
  const t = useTranslations('Docs');
  return (
    <div data-slot="file-preview-seam" className="flex flex-col gap-2 p-6">
      <h2 className="font-mono text-sm text-muted-foreground">{displayPath(path)}</h2>
      <p className="text-sm text-muted-foreground">{t('filePreviewPending')}</p>
    </div>
  );
}
