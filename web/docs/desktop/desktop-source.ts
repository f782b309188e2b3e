import { docSourceKindForProject, docSourceKindForRepo, setDocSource, type DocSource } from '../../app/docs/source';
import { createVaultResolver } from './resolver';
import { createLocalDocSource } from './local-source';
import { vaultSyncScheduler } from './sync-scheduler';

/**
 * The desktop's source: each call goes to the local source or to the cloud
 * source by the recorded kind of its project or repository; an id never
 * recorded is served locally.
 */
export function createDesktopDocSource(local: DocSource, cloud: DocSource): DocSource {
  const byProject = (projectId: string) => (docSourceKindForProject(projectId) === 'local' ? local : cloud);
  const byRepo = (repositoryId: string) => (docSourceKindForRepo(repositoryId) === 'local' ? local : cloud);
  return {
    kind: 'local',
    listDocEntries: (projectId) => byProject(projectId).listDocEntries(projectId),
    listDocBodies: (projectId) => byProject(projectId).listDocBodies(projectId),
    fetchDocBody: (projectId, path) => byProject(projectId).fetchDocBody(projectId, path),
    fetchDocumentSource: (repositoryId, path) => byRepo(repositoryId).fetchDocumentSource(repositoryId, path),
    fetchDocHistory: (repositoryId, path) => byRepo(repositoryId).fetchDocHistory(repositoryId, path),
    fetchDocumentAtRef: (repositoryId, path, ref) => byRepo(repositoryId).fetchDocumentAtRef(repositoryId, path, ref),
    fetchDocAttachment: (ref) => byRepo(ref.repositoryId).fetchDocAttachment(ref),
    resolveDocAttachmentUrl: (ref) => byRepo(ref.repositoryId).resolveDocAttachmentUrl(ref),
    putDocument: (args) => byRepo(args.repositoryId).putDocument(args),
    putAttachment: (args) => byRepo(args.repositoryId).putAttachment(args),
    moveDocument: (args) => byRepo(args.repositoryId).moveDocument(args),
    putFolder: (args) => byRepo(args.repositoryId).putFolder(args),
    deleteFolder: (args) => byRepo(args.repositoryId).deleteFolder(args),
    deleteDocument: (args) => byRepo(args.repositoryId).deleteDocument(args),
  };
}

/**
 * Installs the desktop source over the given cloud source: one resolver, one
 * local source and the window's scheduler serve the whole window. Only for
 * the desktop shell, where the vault commands exist.
 */
export function installDesktopDocSource(cloud: DocSource): DocSource {
  const local = createLocalDocSource(createVaultResolver(), vaultSyncScheduler);
  const source = createDesktopDocSource(local, cloud);
  setDocSource(source);
  return source;
}
