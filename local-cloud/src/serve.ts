import { DEFAULT_JWT_SECRET, DEFAULT_PORT, defaultSettings } from './config.js';
import { openDatabase } from './database.js';
import { defaultGitConfigPath, defaultGitRoot, GitHost, seededRepositories } from './standins/git-host.js';

// `npm run serve`: the local cloud with the demo data on the loopback interface, in the foreground.
// The default secret is published with the sources: anyone can sign tokens the server accepts.
if (defaultSettings().jwtSecret === DEFAULT_JWT_SECRET) {
  console.warn('[local-cloud] WARNING: running with the published default JWT secret; anyone can forge sessions. '
    + 'Set VEXLOR_CLOUD_JWT_SECRET to a secret of your own for anything but local development.');
}
const port = Number(process.env.VEXLOR_CLOUD_PORT || DEFAULT_PORT);
const dataDir = process.env.VEXLOR_CLOUD_DATA_DIR || undefined;
const gitRoot = process.env.VEXLOR_GIT_ROOT || defaultGitRoot();
const gitConfig = process.env.VEXLOR_GIT_CONFIG || defaultGitConfigPath(gitRoot);

// The request handling code loads while the database starts, which is most of the wait before the
// first answer.
const modules = Promise.all([import('./handler.js'), import('./server.js'), import('./agents/scheduler.js')]);
const db = await openDatabase({ dataDir, seed: true });
const [{ LocalCloud }, { listen }, { startScheduler }] = await modules;
// The repositories exist before the port answers, so whoever waits for the port can clone them.
const gitHost = await GitHost.start({ root: gitRoot, configPath: gitConfig }, await seededRepositories(db));
console.log(`[local-cloud] git host in ${gitHost.root}; git configuration for the app: ${gitHost.configPath}`);
const cloud = await LocalCloud.create({ db, settings: { publicUrl: `http://127.0.0.1:${port}` }, standins: { gitHost } });
const server = await listen(cloud, port);
console.log(`[local-cloud] listening on ${server.url} (publishable key ${cloud.settings.publishableKey})`);
// Agent schedules come due on this timer (VEXLOR_SCHEDULER_INTERVAL_MS, 30 s unless set).
const scheduler = startScheduler(db, Number(process.env.VEXLOR_SCHEDULER_INTERVAL_MS) || 30_000);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  scheduler.stop();
  await server.close();
  await cloud.close();
  await db.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
