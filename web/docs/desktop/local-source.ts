import { base64ToBytes } from '../../app/desktop/bytes';
import { DOCS_ROOT, docTitle, mimeForPath } from '../../app/docs/paths';
import type { DocAttachmentRef, DocBodyEntry, DocEntry, DocSource, DocumentSnapshot } from '../../app/docs/source';
import * as native from './commands';
import type { VaultResolver } from './resolver';
import type { VaultSyncScheduler } from './sync-scheduler';

const OCTET_STREAM = 'application/octet-stream';

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function entryOf(entry: native.VaultDocEntry): DocEntry {
  return {
    path: entry.path,
    title: entry.path.endsWith('.md') ? docTitle(entry.path, entry.body ?? '') : lastSegment(entry.path),
    updatedIso: new Date(entry.updatedMs).toISOString(),
    gitBlobSha: '',
  };
}

function snapshot(repositoryId: string, path: string, markdown: string, sha: string): DocumentSnapshot {
  return { repositoryId, path, title: docTitle(path, markdown), markdown, sha };
}

/**
 * Documents of local git working copies through the native vault commands.
 * Writes only change files; the scheduler commits and pushes them, so a
 * local write never conflicts and the optional concurrency arguments are
 * ignored.
 */
export function createLocalDocSource(resolver: VaultResolver, scheduler: VaultSyncScheduler): DocSource {
  async function repositoryVault(repositoryId: string): Promise<string> {
    const name = await resolver.vaultForRepository(repositoryId);
    scheduler.ensureVault(name);
    return name;
  }

  async function projectVault(projectId: string): Promise<string> {
    const { vaultName } = await resolver.docsVaultForProject(projectId);
    scheduler.ensureVault(vaultName);
    return vaultName;
  }

  async function write(repositoryId: string, change: (vault: string) => Promise<void>): Promise<void> {
    const vault = await repositoryVault(repositoryId);
    await change(vault);
    scheduler.requestAfterWrite(vault);
  }

  async function readAttachment(ref: DocAttachmentRef): Promise<string | null> {
    return native.readDocAttachment(await repositoryVault(ref.repositoryId), ref.path);
  }

  return {
    kind: 'local',

    async listDocEntries(projectId) {
      return (await native.listDocEntries(await projectVault(projectId))).map(entryOf);
    },

    async listDocBodies(projectId): Promise<DocBodyEntry[]> {
      const entries = await native.listDocEntries(await projectVault(projectId));
      return entries.map((entry) => ({ ...entryOf(entry), body: entry.body ?? '' }));
    },

    async fetchDocBody(projectId, path) {
      return native.readDocSource(await projectVault(projectId), path);
    },

    async fetchDocumentSource(repositoryId, path) {
      const markdown = await native.readDocSource(await repositoryVault(repositoryId), path);
      return markdown === null ? null : snapshot(repositoryId, path, markdown, '');
    },

    async fetchDocHistory(repositoryId, path) {
      return native.docHistory(await repositoryVault(repositoryId), path);
    },

    async fetchDocumentAtRef(repositoryId, path, ref) {
      const markdown = await native.readDocAtRef(await repositoryVault(repositoryId), path, ref);
      return markdown === null ? null : snapshot(repositoryId, path, markdown, ref);
    },

    async fetchDocAttachment(ref) {
      const base64 = await readAttachment(ref);
      if (base64 === null) return null;
      const bytes = base64ToBytes(base64);
      return {
        repositoryId: ref.repositoryId,
        path: ref.path,
        mime: mimeForPath(ref.path) ?? OCTET_STREAM,
        bytes: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
        sha: '',
      };
    },

    async resolveDocAttachmentUrl(ref) {
      const base64 = await readAttachment(ref);
      if (base64 === null) throw new Error(`attachment not found: ${ref.path}`);
      return `data:${mimeForPath(ref.path) ?? OCTET_STREAM};base64,${base64}`;
    },

    async putDocument({ repositoryId, path, markdown }) {
      await write(repositoryId, (vault) => native.writeDocument(vault, path, markdown));
      return { path, sha: '' };
    },

    async putAttachment({ repositoryId, path, contentBase64 }) {
      await write(repositoryId, (vault) => native.writeFileBase64(vault, path, contentBase64));
      return { path, sha: '', merged: false, content: null };
    },

    async moveDocument({ repositoryId, fromPath, toPath }) {
      await write(repositoryId, (vault) => native.moveDocument(vault, fromPath, toPath));
      return { path: toPath, sha: '' };
    },

    async putFolder({ repositoryId, path }) {
      await write(repositoryId, (vault) => native.createDocFolder(vault, DOCS_ROOT + path));
      return { path, sha: '' };
    },

    async deleteFolder({ repositoryId, path }) {
      await write(repositoryId, (vault) => native.deleteDocFolder(vault, DOCS_ROOT + path));
      return { path };
    },

    async deleteDocument({ repositoryId, path }) {
      await write(repositoryId, (vault) => native.deleteDocFile(vault, path));
      return { path };
    },
  };
}
