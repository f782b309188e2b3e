import { MAX_UPLOAD_BYTES, uploadPath } from '../../app/docs/paths';

// Which files of a batch can be added to the documents, and under which names.

export interface UploadPlanEntry {
  name: string;
  /** The new path under "docs/". */
  path: string;
}

export interface UploadRejection {
  name: string;
  reason: 'too-large' | 'unsupported';
}

export interface UploadPlan {
  entries: UploadPlanEntry[];
  rejected: UploadRejection[];
}

/** Size limit in whole megabytes, for the message. */
export const MAX_UPLOAD_MB = Math.round(MAX_UPLOAD_BYTES / (1024 * 1024));

/**
 * Checks each file in order: too large, or a kind the documents do not hold,
 * rejects it; otherwise it gets the first free name in the folder, counting
 * the names given to earlier files of the batch as taken.
 */
export function planUpload(files: readonly { name: string; size: number }[], folder: string, existingPaths: Iterable<string>): UploadPlan {
  const plan = planBatch(files, folder, existingPaths);
  return { entries: plan.entries.map(({ name, path }) => ({ name, path })), rejected: plan.rejected };
}

/** The plan with each entry's position in the batch, so that it is written with its own file. */
export function planBatch(
  files: readonly { name: string; size: number }[],
  folder: string,
  existingPaths: Iterable<string>,
): { entries: (UploadPlanEntry & { index: number })[]; rejected: UploadRejection[] } {
  const taken = [...existingPaths];
  const plan: { entries: (UploadPlanEntry & { index: number })[]; rejected: UploadRejection[] } = { entries: [], rejected: [] };
  files.forEach((file, index) => {
    if (file.size > MAX_UPLOAD_BYTES) {
      plan.rejected.push({ name: file.name, reason: 'too-large' });
      return;
    }
    const path = uploadPath(file.name, folder, taken);
    if (path === null) {
      plan.rejected.push({ name: file.name, reason: 'unsupported' });
      return;
    }
    plan.entries.push({ name: file.name, path, index });
    taken.push(path);
  });
  return plan;
}

/** The file's bytes as standard base64: its data URL without everything up to the first comma. */
export function readFileBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('file could not be read'));
    reader.readAsDataURL(file);
  });
}
