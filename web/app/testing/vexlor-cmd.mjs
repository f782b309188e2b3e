// A long-lived build/vexlor-cmd child process for tests: the one process
// driver behind both test bridges to the native half (the browser one in
// e2e/browser/native-bridge.mjs and the Vitest one in native-cmd.ts).
//
//   const cmd = await startVexlorCmd({ gitConfig, path });
//   await cmd.invoke('list_vaults');                  // resolves to the reply, or throws the native text
//   await cmd.send('sync_vault', { ... });            // { ok: value } or { err: text }, never throws
//   const onEvent = cmd.channel((message) => ...);    // pass onEvent as a command argument
//   cmd.onEvent((event, payload) => ...);             // application events
//   await cmd.close();                                // ends input, waits for the process, removes its folder
//
// Every process gets a temporary folder of its own with the application
// data (XDG_DATA_HOME), HOME, TMPDIR and, unless the test gives one, an empty
// global git configuration; no GIT_* variable of the calling process reaches
// it. Line protocol: one JSON request a line on standard input
// ({"id":N,"cmd","args"}, channels written {"__channel__":"name"}), one JSON
// object a line on standard output (replies {"id","ok"|"err"}, events
// {"event","payload"}, channel messages {"channel","message"}).
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// (A path, not a URL object: under jsdom `URL` is not Node's.)
export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** The driver binary: $VEXLOR_CMD, else build/vexlor-cmd of this checkout. */
export function vexlorCmdPath() {
  return process.env.VEXLOR_CMD ? resolve(process.env.VEXLOR_CMD) : join(repoRoot, 'build', 'vexlor-cmd');
}

export function isVexlorCmdBuilt(path = vexlorCmdPath()) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    // The test run that exists for these tests must not pass by skipping them.
    if (process.env.VEXLOR_REQUIRE_NATIVE === '1') throw new Error(`vexlor-cmd is not built: ${path}`);
    return false;
  }
}

const STDERR_KEPT = 16_384;

export class VexlorCmd {
  #child;
  #nextId = 1;
  #nextChannel = 1;
  #pending = new Map();
  #channels = new Map();
  #eventListeners = new Set();
  #closing = null;
  #ended = null;
  #stderr = '';
  #ownsFolder;

  /** Output lines that were neither a reply to a request nor an event or channel message. */
  unexpected = [];

  constructor(child, { folder, dataHome, ownsFolder }) {
    this.#child = child;
    this.folder = folder;
    this.dataHome = dataHome;
    this.#ownsFolder = ownsFolder;
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      this.#stderr = (this.#stderr + text).slice(-STDERR_KEPT);
    });
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => this.#onLine(line));
    // 'close' comes after the last output line has been read.
    this.exited = new Promise((resolve) => {
      const done = (code, signal) => {
        if (this.#ended) return;
        this.#ended = { code, signal };
        for (const [, { cmd, resolve: answer }] of this.#pending) {
          answer({ err: `vexlor-cmd ended (${this.#describeEnd()}) before replying to ${cmd}` });
        }
        this.#pending.clear();
        resolve(this.#ended);
      };
      child.on('close', done);
      child.on('error', (error) => {
        this.#stderr += String(error);
        done(null, null);
      });
    });
  }

  /** The end of the process's error output, for failure messages. */
  get stderr() {
    return this.#stderr;
  }

  get running() {
    return this.#ended === null && this.#closing === null;
  }

  /** Sends one request; resolves to { ok: value } or { err: text }. */
  send(cmd, args = {}) {
    if (!this.running) {
      return Promise.resolve({ err: `vexlor-cmd is not running: ${cmd} was not sent` });
    }
    const id = this.#nextId++;
    return new Promise((resolve) => {
      this.#pending.set(id, { cmd, resolve });
      this.#child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  /** Sends one request; resolves to its value or throws an error carrying the native text. */
  async invoke(cmd, args = {}) {
    const reply = await this.send(cmd, args);
    if ('err' in reply) throw new Error(reply.err);
    return reply.ok;
  }

  /** A channel for a command argument; its messages go to `onMessage` in order. */
  channel(onMessage) {
    const name = `c${this.#nextChannel++}`;
    this.#channels.set(name, onMessage);
    return { __channel__: name };
  }

  /** Listens to application events; answers the function that stops listening. */
  onEvent(listener) {
    this.#eventListeners.add(listener);
    return () => this.#eventListeners.delete(listener);
  }

  /**
   * Ends the input and waits for the process: it answers what is pending and
   * lets agent runs finish first. A process still running after
   * `graceMs` is killed and reported. Removes the process's own folder.
   */
  close({ graceMs = 60_000 } = {}) {
    this.#closing ??= (async () => {
      if (this.#ended === null) this.#child.stdin.end();
      let timer;
      const overdue = new Promise((resolve) => {
        timer = setTimeout(() => resolve('overdue'), graceMs);
      });
      const outcome = await Promise.race([this.exited, overdue]);
      clearTimeout(timer);
      if (outcome === 'overdue') {
        this.#child.kill('SIGKILL');
        await this.exited;
      }
      if (this.#ownsFolder) {
        try {
          rmSync(this.folder, { recursive: true, force: true });
        } catch {
          // a folder left behind in the temporary directory is harmless
        }
      }
      if (outcome === 'overdue') {
        throw new Error(`vexlor-cmd did not end within ${graceMs} ms of its input ending; killed.\n${this.#stderr}`);
      }
      if (this.#ended.code !== 0) {
        throw new Error(`vexlor-cmd ended with ${this.#describeEnd()}\n${this.#stderr}`);
      }
      return this.#ended;
    })();
    return this.#closing;
  }

  #describeEnd() {
    const { code, signal } = this.#ended;
    return signal ? `signal ${signal}` : `exit code ${code}`;
  }

  #onLine(line) {
    if (line.trim() === '') return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      this.unexpected.push(line);
      return;
    }
    if (typeof message !== 'object' || message === null) {
      this.unexpected.push(line);
    } else if ('id' in message) {
      const request = this.#pending.get(message.id);
      if (!request) {
        this.unexpected.push(line);
        return;
      }
      this.#pending.delete(message.id);
      request.resolve('err' in message ? { err: message.err } : { ok: message.ok });
    } else if ('event' in message) {
      for (const listener of [...this.#eventListeners]) guarded(() => listener(message.event, message.payload));
    } else if ('channel' in message) {
      const handler = this.#channels.get(message.channel);
      if (handler) guarded(() => handler(message.message));
      else this.unexpected.push(line);
    } else {
      this.unexpected.push(line);
    }
  }
}

function guarded(fn) {
  try {
    fn();
  } catch (error) {
    console.error('vexlor-cmd: a listener failed:', error);
  }
}

/**
 * Starts build/vexlor-cmd. Options: `gitConfig` (path of the global git
 * configuration; default an empty file), `path` (PATH; default this
 * process's), `dataHome` (XDG_DATA_HOME; default a fresh folder), `env`
 * (further variables), `binary`.
 */
export async function startVexlorCmd({ binary = vexlorCmdPath(), gitConfig, path, dataHome, env = {} } = {}) {
  if (!isVexlorCmdBuilt(binary)) throw new Error(`vexlor-cmd is not built: ${binary}`);
  const folder = mkdtempSync(join(tmpdir(), 'vexlor-cmd-'));
  const home = join(folder, 'home');
  const tmp = join(folder, 'tmp');
  const data = dataHome ?? join(folder, 'data');
  for (const dir of [home, tmp, data]) mkdirSync(dir, { recursive: true });
  let globalConfig = gitConfig;
  if (globalConfig === undefined) {
    globalConfig = join(folder, 'gitconfig');
    writeFileSync(globalConfig, '');
  }
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('GIT_')));
  const child = spawn(binary, [], {
    cwd: folder,
    env: {
      ...inherited,
      HOME: home,
      TMPDIR: tmp,
      XDG_DATA_HOME: data,
      PATH: path ?? process.env.PATH ?? '/usr/bin:/bin',
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_CONFIG_GLOBAL: globalConfig,
      ...env,
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  // A write after the process has gone is reported through 'close', not here.
  child.stdin.on('error', () => {});
  return new VexlorCmd(child, { folder, dataHome: data, ownsFolder: true });
}
