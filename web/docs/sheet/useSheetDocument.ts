import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, useRef, useState } from 'react';
import { bytesToBase64 } from '../../app/desktop/bytes';
import { DocWriteConflict, DocumentWriteConflictError, getDocSource, type DocEntry } from '../../app/docs/source';
import { delimiterForPath, normalizeGrid, parseDelimited, rectangleOf, serializeDelimited, type Grid } from '../../app/sheets';
import { workKeys } from '../../app/work/keys';
import { useUploadAttachment } from '../data/mutations';
import { useAutosave, type AutosaveStatus, type AutosaveWriteRequest, type AutosaveWriteResult } from '../editor/autosave';
import { conflictCopyPath } from './names';

// One sheet file kept in step with the cloud: the grid, its debounced save
// as the file's text, and the choices offered when the save meets a newer
// version it could not merge.

export interface SheetConflict {
  ours: string;
  theirs: string;
  currentSha: string | null;
}

export type ConflictChoice = 'mine' | 'theirs' | 'both';

export interface SheetDocumentOptions {
  projectId: string;
  repositoryId: string;
  path: string;
  initialRows: Grid;
  /** `initialRows` as the file's text would be written, when the caller has it already. */
  initialText?: string;
  initialSha?: string;
  initialIdentityId?: string;
  expectedUserId?: string;
  onFirstSave?(path: string): void;
}

export interface SheetDocument {
  rows: Grid;
  status: AutosaveStatus;
  errorMessage: string | null;
  conflict: SheetConflict | null;
  setRows(rows: Grid): void;
  flush(): void;
  retry(): void;
  resolveConflict(choice: ConflictChoice): Promise<void>;
}

/** How many times a conflict copy looks for a free name before giving up. */
const COPY_ATTEMPTS = 5;

const encoder = new TextEncoder();
const textBase64 = (text: string) => bytesToBase64(encoder.encode(text));

export function useSheetDocument(options: SheetDocumentOptions): SheetDocument {
  const { projectId, repositoryId, path, initialSha, initialIdentityId, expectedUserId, onFirstSave } = options;
  const delimiter = delimiterForPath(path);
  const [initial] = useState(() => rectangleOf(options.initialRows));
  // The text the autosave starts from: written once, as a large sheet takes a while to write.
  const [initialText] = useState(() => options.initialText ?? serializeDelimited(initial, delimiter));
  const [rows, setRowsState] = useState<Grid>(initial);
  const [conflict, setConflict] = useState<SheetConflict | null>(null);
  const identity = useRef<string | undefined>(initialIdentityId && expectedUserId ? initialIdentityId : undefined);
  const upload = useUploadAttachment(projectId);
  const uploadAsync = upload.mutateAsync;
  const queryClient = useQueryClient();

  const write = useCallback(
    async (request: AutosaveWriteRequest): Promise<AutosaveWriteResult> => {
      try {
        const result = await uploadAsync({
          repositoryId,
          path: request.path,
          contentBase64: textBase64(request.markdown),
          ...(request.sha ? { sha: request.sha, baseSha: request.sha } : {}),
          ...(identity.current ? { identityId: identity.current } : {}),
          ...(expectedUserId ? { expectedUserId } : {}),
        });
        if (result.identityId && expectedUserId && !identity.current) identity.current = result.identityId;
        return {
          path: result.path,
          sha: result.sha,
          ...(result.merged && result.content !== null ? { mergedValue: result.content } : {}),
          ...(result.identityId ? { identityId: result.identityId } : {}),
        };
      } catch (error) {
        if (error instanceof DocWriteConflict && error.ours !== null && error.theirs !== null) {
          setConflict({ ours: error.ours, theirs: error.theirs, currentSha: error.currentSha });
        }
        throw error;
      }
    },
    [uploadAsync, repositoryId, expectedUserId],
  );

  const save = useAutosave({
    initialValue: initialText,
    initialSha,
    resolvePath: () => path,
    write,
    onFirstSave,
    onMergedValue: (text) => setRowsState(normalizeGrid(parseDelimited(text, delimiter))),
  });
  const { onChange, flush, retry, resolveTo } = save;

  const setRows = useCallback(
    (next: Grid) => {
      const grid = rectangleOf(next);
      setRowsState(grid);
      onChange(serializeDelimited(grid, delimiter));
    },
    [onChange, delimiter],
  );

  // Writes the user's text beside the file, under a name nobody holds: "" as
  // the version makes the write create-only, and a name taken meanwhile sends
  // us to the next free one of a fresh list.
  const writeCopy = useCallback(
    async (text: string) => {
      const cached = queryClient.getQueryData<DocEntry[]>(workKeys.docs(projectId)) ?? [];
      let known = cached.map((entry) => entry.path);
      for (let attempt = 0; ; attempt += 1) {
        const copyPath = conflictCopyPath(path, known);
        try {
          await uploadAsync({
            repositoryId,
            path: copyPath,
            contentBase64: textBase64(text),
            sha: '',
            ...(expectedUserId ? { expectedUserId } : {}),
          });
          return;
        } catch (error) {
          if (!(error instanceof DocumentWriteConflictError) || attempt + 1 >= COPY_ATTEMPTS) throw error;
          const fresh = await getDocSource().listDocEntries(projectId);
          known = [...fresh.map((entry) => entry.path), ...known, copyPath];
        }
      }
    },
    [queryClient, projectId, path, uploadAsync, repositoryId, expectedUserId],
  );

  const resolveConflict = useCallback(
    async (choice: ConflictChoice) => {
      const current = conflict;
      if (!current || !current.currentSha) return;
      const sha = current.currentSha;
      if (choice === 'mine') {
        setConflict(null);
        retry(sha);
        return;
      }
      if (choice === 'both') await writeCopy(current.ours);
      setRowsState(normalizeGrid(parseDelimited(current.theirs, delimiter)));
      resolveTo(current.theirs, sha);
      setConflict(null);
    },
    [conflict, retry, writeCopy, resolveTo, delimiter],
  );

  const retryNow = useCallback(() => retry(), [retry]);

  return useMemo(
    () => ({ rows, status: save.status, errorMessage: save.errorMessage, conflict, setRows, flush, retry: retryNow, resolveConflict }),
    [rows, save.status, save.errorMessage, conflict, setRows, flush, retryNow, resolveConflict],
  );
}
