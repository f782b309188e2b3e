import type { DocHistoryEntry } from '../../app/docs/source';
import { invokeCommand } from '../../app/desktop/bridge';

// The native vault commands the local document source calls, each with
// exactly the native argument keys. The vault-level ones (listing, cloning,
// refreshing, synchronising) are shared with the agents area and live in
// web/app/vaults.
export { cloneVault, listVaults, refreshVaultToRemote, syncVault } from '../../app/vaults/commands';

/** One file of a vault's docs/ folder; `body` is null for files without text. */
export interface VaultDocEntry {
  path: string;
  body: string | null;
  updatedMs: number;
}

export function listDocEntries(vaultName: string): Promise<VaultDocEntry[]> {
  return invokeCommand<VaultDocEntry[]>('list_doc_entries', { vaultName });
}

export function readDocSource(vaultName: string, path: string): Promise<string | null> {
  return invokeCommand<string | null>('read_doc_source', { vaultName, path });
}

/** The file's bytes as base64 text, or null when it does not exist. */
export function readDocAttachment(vaultName: string, path: string): Promise<string | null> {
  return invokeCommand<string | null>('read_doc_attachment', { vaultName, path });
}

export async function writeDocument(vaultName: string, path: string, markdown: string): Promise<void> {
  await invokeCommand('write_document', { vaultName, path, markdown });
}

export async function writeFileBase64(vaultName: string, path: string, contentBase64: string): Promise<void> {
  await invokeCommand('write_file_base64', { vaultName, path, contentBase64 });
}

export async function moveDocument(vaultName: string, fromPath: string, toPath: string): Promise<void> {
  await invokeCommand('move_document', { vaultName, fromPath, toPath });
}

export async function deleteDocFile(vaultName: string, path: string): Promise<void> {
  await invokeCommand('delete_doc_file', { vaultName, path });
}

/** `folderPath` is repository-relative ("docs/guide/drafts"). */
export async function createDocFolder(vaultName: string, folderPath: string): Promise<void> {
  await invokeCommand('create_doc_folder', { vaultName, folderPath });
}

export async function deleteDocFolder(vaultName: string, folderPath: string): Promise<void> {
  await invokeCommand('delete_doc_folder', { vaultName, folderPath });
}

export function docHistory(vaultName: string, path: string): Promise<DocHistoryEntry[]> {
  return invokeCommand<DocHistoryEntry[]>('doc_history', { vaultName, path });
}

export function readDocAtRef(vaultName: string, path: string, commitSha: string): Promise<string | null> {
  return invokeCommand<string | null>('read_doc_at_ref', { vaultName, path, commitSha });
}

// Opening a file in the system's program for its type: the handler the
// desktop start-up registers (standard base64 built in 32,768-byte slices).
export { desktopOpenFileHandler as openTempFile } from '../../app/desktop/desktop-hooks';
