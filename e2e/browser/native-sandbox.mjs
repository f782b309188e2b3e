// The outside world of a suite whose page bridge is a real vexlor-cmd: a
// private work folder holding the local cloud's git host and configuration
// (set in the environment before the cloud starts, so that cloud and driver
// read the same configuration and the demo repositories clone from the
// cloud's git host), and a bin folder put first on the driver's PATH for
// stand-ins of outside programs.
//
//   const sandbox = openNativeSandbox('vexlor-my-suite-');
//   sandbox.addFakeAgent({ turns: [...] });        // the fake ACP agent behind `npx`
//   const setup = await startCloudPage(outDir);
//   const native = await sandbox.attach(page, setup.preview.origin);
//   ...
//   sandbox.close();                               // environment restored, folder removed
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from './harness.mjs';
import { attachNativeBridge } from './native-bridge.mjs';

const GIT_ENV = ['VEXLOR_GIT_ROOT', 'VEXLOR_GIT_CONFIG'];
const FAKE_AGENT = `${repoRoot}/tools/fake-acp-agent/fake-acp-agent.cjs`;

const quoted = (value) => `'${String(value).replaceAll("'", `'\\''`)}'`;

export function openNativeSandbox(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const saved = GIT_ENV.map((key) => [key, process.env[key]]);
  const gitRoot = join(work, 'git');
  const gitConfig = join(work, 'gitconfig');
  process.env.VEXLOR_GIT_ROOT = gitRoot;
  process.env.VEXLOR_GIT_CONFIG = gitConfig;
  const bin = join(work, 'bin');
  mkdirSync(bin);

  const addProgram = (name, script) => writeFileSync(join(bin, name), script, { mode: 0o755 });

  return {
    work,
    bin,
    gitRoot,
    gitConfig,
    /** Puts the executable script `script` on the driver's PATH as `name`. */
    addProgram,
    /**
     * The fake ACP agent behind `npx`, playing `script`. `env` adds variables
     * to its environment; `wrapper`, a Node script, runs first with the agent's
     * path and arguments (a pass-through that records traffic, say).
     */
    addFakeAgent(script, { env = {}, wrapper } = {}) {
      const scriptPath = join(work, 'agent-script.json');
      writeFileSync(scriptPath, JSON.stringify(script));
      const vars = Object.entries({ FAKE_ACP_SCRIPT: scriptPath, ...env })
        .map(([key, value]) => `${key}=${quoted(value)}`)
        .join(' ');
      const program = [process.execPath, ...(wrapper ? [wrapper] : []), FAKE_AGENT].map(quoted).join(' ');
      addProgram('npx', `#!/bin/sh\n${vars} exec ${program} "$@"\n`);
    },
    /** A `claude` that only answers its version. */
    addClaudeStub() {
      addProgram('claude', '#!/bin/sh\necho "0.0.0 (stub)"\n');
    },
    /**
     * A `claude` that appends each run's arguments to `log`, one a line and a
     * blank line after each run, and answers `--version` and `mcp add` as the
     * real one does; `claudeRuns(log)` reads the runs back.
     */
    addRecordingClaude(log) {
      addProgram(
        'claude',
        `#!/bin/sh\nfor arg in "$@"; do printf '%s\\n' "$arg"; done >> ${quoted(log)}\nprintf '\\n' >> ${quoted(log)}\n` +
          `if [ "$1" = "--version" ]; then echo "0.0.0 (stand-in)"; elif [ "$2" = "add" ]; then echo "Added HTTP MCP server to user config"; fi\n`,
      );
    },
    /** A vexlor-cmd behind `page`'s bridge, with this sandbox's git configuration and programs. */
    attach(page, origin, { env = {}, ...options } = {}) {
      return attachNativeBridge(page, {
        origin,
        gitConfig,
        path: `${bin}:${process.env.PATH}`,
        env: { GIT_ALLOW_PROTOCOL: 'https:ssh:file', ...env },
        ...options,
      });
    },
    close() {
      for (const [key, value] of saved) {
        if (value === undefined) delete process.env[key];
        else process.env[key] = value;
      }
      rmSync(work, { recursive: true, force: true });
    },
  };
}

/** The lines the fake agent logged (its `FAKE_ACP_LOG`), parsed; none before it wrote any. */
export function agentLog(log) {
  let text = '';
  try {
    text = readFileSync(log, 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

/** The messages the fake agent received, as parsed JSON-RPC messages. */
export function agentReceived(log) {
  return agentLog(log)
    .filter((entry) => entry.recv)
    .map((entry) => JSON.parse(entry.recv));
}

/** The runs a recording `claude` logged, each as its argument list. */
export function claudeRuns(log) {
  let text = '';
  try {
    text = readFileSync(log, 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n\n')
    .filter((run) => run !== '')
    .map((run) => run.split('\n').filter((arg) => arg !== ''));
}
