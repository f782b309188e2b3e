// A private network namespace for tests of calls. Chromium offers no loopback ICE candidates, so
// media between pages on one machine needs another interface: inside a namespace made with
// `unshare --user --map-root-user --net` (no root needed) the loopback interface is brought up and a
// veth pair gets two addresses of the benchmarking range 198.18.0.0/15. Pages and signalling keep
// using 127.0.0.1; only media travels over the veth pair, and nothing leaves the namespace.
//
//   node e2e/browser/netns.mjs -- <command> [args…]   runs a command inside a fresh namespace
//   import { runInNetns, insideNetns, NETNS_ADDRESSES } from './netns.mjs'
import { spawn, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

/** The two ends of the veth pair. */
export const NETNS_ADDRESSES = ['198.18.0.1', '198.18.0.2'];
/** Set in the environment of everything run inside the namespace. */
export const NETNS_ENV = 'VEXLOR_CALL_NETNS';

const SETUP = [
  'set -e',
  'ip link set lo up',
  'ip link add vx0 type veth peer name vx1',
  `ip addr add ${NETNS_ADDRESSES[0]}/15 dev vx0`,
  `ip addr add ${NETNS_ADDRESSES[1]}/15 dev vx1`,
  'ip link set vx0 up',
  'ip link set vx1 up',
  // The command follows as the script's own arguments, never pasted into its text.
  'exec "$@"',
].join('\n');

/** Whether this process runs inside such a namespace. */
export function insideNetns() {
  return process.env[NETNS_ENV] === '1';
}

/**
 * Whether namespaces can be made here; null when they can, else the reason (e.g. unprivileged user
 * namespaces switched off).
 */
export function netnsUnavailable() {
  const probe = spawnSync('unshare', ['--user', '--map-root-user', '--net', 'sh', '-c', 'ip link set lo up'], { encoding: 'utf8' });
  if (probe.error) return probe.error.message;
  return probe.status === 0 ? null : (probe.stderr.trim() || `unshare exited with ${probe.status}`);
}

/**
 * Runs `command` with `args` inside a fresh namespace, inheriting standard input and output;
 * resolves to its exit code. The namespace goes away with its last process.
 */
export function runInNetns(command, args = [], { env = process.env, cwd } = {}) {
  const child = spawn('unshare', ['--user', '--map-root-user', '--net', 'sh', '-c', SETUP, 'netns', command, ...args], {
    stdio: 'inherit',
    env: { ...env, [NETNS_ENV]: '1' },
    cwd,
  });
  const forward = (signal) => child.kill(signal);
  process.on('SIGINT', forward);
  process.on('SIGTERM', forward);
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      process.off('SIGINT', forward);
      process.off('SIGTERM', forward);
      resolve(code ?? (signal ? 128 : 1));
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--');
  const [command, ...args] = at < 0 ? [] : process.argv.slice(at + 1);
  if (!command) {
    console.error('usage: node e2e/browser/netns.mjs -- <command> [args…]');
    process.exit(2);
  }
  const reason = netnsUnavailable();
  if (reason) {
    console.error(`[netns] cannot make a private network namespace here: ${reason}`);
    process.exit(1);
  }
  process.exit(await runInNetns(command, args));
}
