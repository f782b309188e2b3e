// The desktop shell's bridge for Vitest (jsdom), backed by a real
// build/vexlor-cmd process, so that front-end tests call native commands for
// real through `invokeCommand`, `listenEvent` and `createChannel`:
//
//   const built = isVexlorCmdBuilt();
//   let native: NativeCmd | undefined;
//   beforeAll(async () => { if (built) native = await installNativeCmd({ gitConfig }); });
//   afterAll(() => native?.close());
//   beforeEach((ctx) => ctx.skip(!built, NATIVE_CMD_SKIP_REASON));
//   ...
//   await invokeCommand('list_vaults');   // answered by vexlor-cmd
//   native.shell.calls;                   // protected-storage and facility calls, answered in memory
//
// `window.__VEXLOR__` is the shell's own page script (taken from its source),
// which makes the object frozen and impossible to remove: a test file that
// uses this bridge cannot also install a FakeNative. Installs one after the
// other in a file reuse that object, each with a fresh vexlor-cmd.
import { MemoryShell, NativeSession, shellPageScript, type MemoryShellOptions } from './native-session.mjs';
import { isVexlorCmdBuilt, startVexlorCmd, vexlorCmdPath, type VexlorCmd, type VexlorCmdOptions } from './vexlor-cmd.mjs';

export { isVexlorCmdBuilt, vexlorCmdPath };

export const NATIVE_CMD_SKIP_REASON = `${vexlorCmdPath()} is not built (the native build makes it: cmake --build build)`;

export interface NativeCmdOptions extends VexlorCmdOptions {
  shell?: MemoryShellOptions;
}

export interface NativeCmd {
  cmd: VexlorCmd;
  shell: MemoryShell;
  session: NativeSession;
  /** An application event from the native side. */
  emit(event: string, payload?: unknown): void;
  /** Resolves once everything sent so far has reached the page. */
  settled(): Promise<void>;
  /** Ends vexlor-cmd's input and waits for it. */
  close(): Promise<void>;
}

const DOCUMENT = 'vitest';
const CLOSED = 'the vexlor-cmd bridge is closed';

interface Receiver {
  __receive(batch: string): void;
}

let active: NativeSession | null = null;
let relayInstalled = false;

function receiver(): Receiver {
  return window.__VEXLOR__ as unknown as Receiver;
}

// Calls made while no process serves the page fail at once rather than wait for ever.
function refuse(text: string): void {
  let id: unknown;
  try {
    id = (JSON.parse(text) as { id?: unknown }).id;
  } catch {
    return;
  }
  if (Number.isInteger(id)) setTimeout(() => receiver().__receive(JSON.stringify([{ id, err: CLOSED }])));
}

function installPageScript(label: string): void {
  if (!relayInstalled) {
    if (window.__VEXLOR__) {
      throw new Error('window.__VEXLOR__ is taken already (a FakeNative?): use the vexlor-cmd bridge in a test file of its own');
    }
    new Function('__ORIGIN__', '__LABEL__', shellPageScript())(location.origin, label);
    if (!window.__VEXLOR__) throw new Error('the shell page script installed no bridge in this window');
    document.addEventListener(
      'vexlor:ipc',
      (event) => {
        const detail = (event as CustomEvent<unknown>).detail;
        if (typeof detail !== 'string') return;
        if (active) active.pageCall(DOCUMENT, detail);
        else refuse(detail);
      },
      true,
    );
    relayInstalled = true;
  }
  if (window.__VEXLOR__?.windowLabel !== label) {
    throw new Error(`the bridge of this file answers for window ${window.__VEXLOR__?.windowLabel}, not ${label}`);
  }
}

export async function installNativeCmd(options: NativeCmdOptions = {}): Promise<NativeCmd> {
  if (typeof window === 'undefined' || typeof document === 'undefined') {
    throw new Error('installNativeCmd needs the jsdom environment');
  }
  if (active) throw new Error('a vexlor-cmd bridge is installed already: close it first');
  const { shell: shellOptions, ...cmdOptions } = options;
  const shell = new MemoryShell(shellOptions);
  installPageScript(shell.windowLabel);
  const cmd = await startVexlorCmd(cmdOptions);
  const session = new NativeSession(cmd, { shell, deliver: (_document, batch) => receiver().__receive(batch) });
  session.attach(DOCUMENT);
  active = session;
  return {
    cmd,
    shell,
    session,
    emit: (event, payload) => session.emit(event, payload),
    settled: () => session.settled(),
    async close() {
      if (active === session) active = null;
      await cmd.close();
    },
  };
}
