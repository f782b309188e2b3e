// A desktop shell played by the test inside Chromium: the page sees the
// shell's bridge object, and the commands it sends are answered here, with
// protected storage and opened addresses kept in the test's memory.

/** The shell's bridge object, backed by `__vexlorTestInvoke`, which the test exposes to the page. */
function fakeShellScript() {
  const listeners = new Map();
  window.__vexlorTestDeliver = (event, payload) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
  };
  window.__VEXLOR__ = Object.freeze({
    windowLabel: 'main',
    invoke: (cmd, args) => window.__vexlorTestInvoke(cmd, args ?? {}),
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit: async () => {},
    channel: () => ({ __channel__: 0 }),
  });
}

/**
 * Makes the pages of `context` run inside the shell: `startupLinks` are the
 * deep links it started with, `onSecretSet` sees every value put in protected
 * storage. Answers the storage (`secrets`) and the addresses handed to the
 * system browser (`opened`). `commands` answers commands by name, before the defaults.
 */
export async function installFakeShell(context, { startupLinks = null, onSecretSet = () => {}, commands = {} } = {}) {
  const secrets = new Map();
  const opened = [];
  await context.exposeFunction('__vexlorTestInvoke', (cmd, args) => {
    if (Object.hasOwn(commands, cmd)) return commands[cmd](args);
    switch (cmd) {
      case 'secret_store_get':
        return secrets.get(args.key) ?? null;
      case 'secret_store_set':
        onSecretSet(args.value);
        secrets.set(args.key, args.value);
        return null;
      case 'secret_store_delete':
        secrets.delete(args.key);
        return null;
      case 'plugin:deep-link|get_current':
        return startupLinks;
      case 'plugin:opener|open_url':
        opened.push(args.url);
        return null;
      case 'set_meeting_prompt_enabled':
        // The window follows the signed-in state; nothing to play here.
        return null;
      case 'set_tray_labels':
      case 'plugin:window|set_badge_count':
        // The tray's texts and the dock badge: nothing to show in a browser.
        return null;
      case 'plugin:updater|check':
        return null; // no update offered
      case 'plugin:notification|is_permission_granted':
        return false;
      case 'plugin:window|is_focused':
        return true;
      default:
        throw new Error(`Command ${cmd} not found`);
    }
  });
  await context.addInitScript(fakeShellScript);
  return { secrets, opened };
}

/** Deep links arriving while the app runs, as the shell delivers them. */
export function deliverDeepLinks(page, urls) {
  return page.evaluate((links) => window.__vexlorTestDeliver('deep-link://new-url', links), urls);
}

/** Every value in local storage and IndexedDB of the page, as text. */
export function webStorageDump(page) {
  return page.evaluate(async () => {
    const values = Object.keys(localStorage).map((key) => `${key}=${localStorage.getItem(key)}`);
    for (const { name } of await indexedDB.databases()) {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      for (const store of db.objectStoreNames) {
        const rows = await new Promise((resolve, reject) => {
          const request = db.transaction(store).objectStore(store).getAll();
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        values.push(`${name}/${store}=${JSON.stringify(rows)}`);
      }
      db.close();
    }
    return values.join('\n');
  });
}
