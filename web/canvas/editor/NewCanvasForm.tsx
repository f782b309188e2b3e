import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslations } from 'use-intl';
import { createCanvas } from '../../app/canvas/service';
import { DOCS_ROOT, sanitizeDocTitle } from '../../app/docs/paths';
import { canvasKeys } from '../../app/docs/queries';
import type { DocsCanvasComposerProps } from '../../app/extensions/registry';
import { randomId } from '../../app/ids/random-id';
import { Button } from '../../app/ui/button';
import { Input, Label } from '../../app/ui/inputs';
import { useSessionUser } from '../../app/work/session';

/** Where a new canvas named `name` in `folder` ("" for the top level, else relative to the documents root) is written. */
export function newCanvasPath(folder: string, name: string): string {
  const dir = folder.replace(/^\/+|\/+$/g, '');
  return `${DOCS_ROOT}${dir ? `${dir}/` : ''}${sanitizeDocTitle(name)}.canvas`;
}

/** The ids a new canvas is created under: kept while the path stays the same, so a retry after a failure sends the same ones. */
export interface PendingCanvas {
  path: string;
  docId: string;
  operationId: string;
}

export function pendingCanvasFor(previous: PendingCanvas | null, path: string, makeId: () => string = randomId): PendingCanvas {
  return previous?.path === path ? previous : { path, docId: makeId(), operationId: makeId() };
}

/** The documents page's form for a new, empty canvas in a folder; one per user, project, repository and folder. */
export function NewCanvasForm(props: DocsCanvasComposerProps) {
  const user = useSessionUser();
  const key = JSON.stringify([user?.id ?? '', props.projectId, props.repositoryId, props.folder]);
  return <NewCanvasFormView key={key} {...props} />;
}

function NewCanvasFormView({ projectId, repositoryId, folder, onCreated, onClose }: DocsCanvasComposerProps) {
  const t = useTranslations('Canvas');
  const user = useSessionUser();
  const queryClient = useQueryClient();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const pending = useRef<PendingCanvas | null>(null);
  // Whether the form is still shown: it is keyed by the user, so another user (or none) unmounts it,
  // and a late answer then opens nothing.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '' || busy) return;
    setFailed(false);
    const userId = user?.id;
    if (!userId) {
      setFailed(true);
      return;
    }
    const target = pendingCanvasFor(pending.current, newCanvasPath(folder, name));
    pending.current = target;
    setBusy(true);
    try {
      await createCanvas({
        repositoryId,
        path: target.path,
        docId: target.docId,
        operationId: target.operationId,
        canvas: { nodes: [], edges: [] },
        expectedUserId: userId,
      });
    } catch {
      if (mounted.current) {
        setBusy(false);
        setFailed(true);
      }
      return;
    }
    void queryClient.invalidateQueries({ queryKey: canvasKeys.project(projectId) });
    if (!mounted.current) return;
    setBusy(false);
    onCreated(target.path);
  };

  return (
    <form className="flex max-w-md flex-col gap-3 p-4" aria-label={t('create')} onSubmit={(event) => void submit(event)}>
      <h2 className="text-lg font-semibold">{t('create')}</h2>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor="new-canvas-name">{t('name')}</Label>
        <Input id="new-canvas-name" value={name} autoFocus onChange={(event) => setName(event.target.value)} />
      </div>
      {failed && (
        <p role="alert" className="text-sm text-destructive">
          {t('createError')}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button type="button" variant="outline" onClick={onClose}>
          {t('cancel')}
        </Button>
        <Button type="submit" disabled={busy || name.trim() === ''}>
          {t('create')}
        </Button>
      </div>
    </form>
  );
}
