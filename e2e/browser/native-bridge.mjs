// The desktop shell's native bridge for a playwright page, backed by a real
// build/vexlor-cmd process. Before the first `page.goto`:
//
//   const native = await attachNativeBridge(page, { origin: preview.origin, gitConfig, path });
//   await page.goto(`${preview.origin}/`);
//   await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));  // answered by vexlor-cmd
//   native.shell.calls;            // protected-storage and facility calls, answered in memory
//   native.emit('deep-link://new-url', ['vexlor://auth/callback?code=x']);  // an event to the page
//   await native.close();          // ends vexlor-cmd's input and waits for it
//
// Top-level documents of `origin` get the shell's own page script (taken from
// its source, so `window.__VEXLOR__` is the very object the shell injects).
// Its calls reach Node through a page binding; replies, events and channel
// messages go back through the script's `__receive`, as page.evaluate
// arguments. One vexlor-cmd process serves the page for its whole life, across
// reloads; options besides `origin`, `label` and `shell` go to
// `startVexlorCmd` (gitConfig, path, dataHome, env); `shell` to `MemoryShell`
// (deepLinks, secrets, notificationsGranted).
import { MemoryShell, NativeSession, shellPageScript } from '../../web/app/testing/native-session.mjs';
import { startVexlorCmd } from '../../web/app/testing/vexlor-cmd.mjs';

const RELAY = '__vexlorTestRelay';

// Runs in every new document of every frame, before the page's scripts.
function installInPage({ source, origin, label, relay }) {
  if (window.top !== window || location.origin !== origin) return;
  new Function('__ORIGIN__', '__LABEL__', source)(origin, label);
  if (!window.__VEXLOR__) return;
  const documentId = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  Object.defineProperty(window, '__vexlorTestDocument', { value: documentId });
  const post = window[relay];
  document.addEventListener(
    'vexlor:ipc',
    (event) => {
      if (typeof event.detail === 'string') void post(documentId, event.detail);
    },
    true,
  );
  void post(documentId, null);
}

// Hands one batch to the document it is meant for, if that is still the page's.
function receiveInPage({ documentId, batch }) {
  if (window.__vexlorTestDocument === documentId) window.__VEXLOR__.__receive(batch);
}

export async function attachNativeBridge(page, { origin, label = 'main', shell: shellOptions, ...cmdOptions }) {
  if (typeof origin !== 'string') throw new Error('attachNativeBridge needs the origin of the app page');
  const source = shellPageScript();
  const cmd = await startVexlorCmd(cmdOptions);
  const shell = new MemoryShell({ windowLabel: label, ...shellOptions });
  // Batches whose document went (navigation, closed page) while they were on their way.
  const undelivered = [];
  const session = new NativeSession(cmd, {
    shell,
    deliver: (documentId, batch) =>
      page.evaluate(receiveInPage, { documentId, batch }).catch((error) => {
        if (!page.isClosed()) undelivered.push({ batch, error: String(error) });
      }),
  });
  try {
    await page.exposeBinding(RELAY, (_source, documentId, text) => {
      if (text === null) session.attach(documentId);
      else session.pageCall(documentId, text);
    });
    await page.addInitScript(installInPage, { source, origin, label, relay: RELAY });
  } catch (error) {
    await cmd.close().catch(() => {});
    throw error;
  }
  return {
    cmd,
    shell,
    session,
    undelivered,
    emit: (event, payload) => session.emit(event, payload),
    settled: () => session.settled(),
    close: () => cmd.close(),
  };
}
