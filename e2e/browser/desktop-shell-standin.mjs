// The desktop shell's facilities played by the test behind the page's bridge:
// the updater, the process, notification permission, the main window's focus
// and badge, the tray labels, application events and channels. The page sees
// the bridge object the shell injects; its commands are answered here, in
// Node, and the test drives events, channel messages and the window's focus.
// The web view's `Notification` is replaced by a recorder, as the shell hands
// those to the operating system.

/** Runs in every document before the page's scripts. */
function standInScript() {
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const state = { shown: [], permission: 'default', answer: 'granted', permissionRequests: 0 };
  window.__standIn = {
    state,
    deliver(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    send(id, message) {
      channels.get(id)?.(message);
    },
  };
  window.__VEXLOR__ = Object.freeze({
    windowLabel: 'main',
    invoke: (cmd, args) => window.__standInInvoke(cmd, args ?? {}),
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit: async () => {},
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { __channel__: id };
    },
  });
  class RecordedNotification {
    constructor(title, options) {
      state.shown.push({ title, body: options?.body ?? '', at: Date.now() });
    }
    static get permission() {
      return state.permission;
    }
    static async requestPermission() {
      state.permissionRequests += 1;
      state.permission = state.answer;
      return state.answer;
    }
  }
  Object.defineProperty(window, 'Notification', { value: RecordedNotification, configurable: true, writable: true });
}

/**
 * Installs the stand-in in every page of `context`. `update` is the version
 * the updater offers (null: none); `install(channelSend)` plays a download
 * and install, sending progress through `channelSend` and throwing to fail.
 * Answers the shell's state: `calls`, `focused`, `permitted`, `badges`,
 * `trayLabels`, `restarts`.
 */
export async function installShellStandIn(context, { update = null, install = async () => {}, permitted = false } = {}) {
  const shell = {
    calls: [],
    focused: true,
    permitted,
    badges: [],
    trayLabels: [],
    restarts: 0,
    secrets: new Map(),
    install,
    update,
  };
  await context.exposeBinding('__standInInvoke', async ({ page }, cmd, args) => {
    shell.calls.push({ cmd, args });
    switch (cmd) {
      case 'secret_store_get':
        return shell.secrets.get(args.key) ?? null;
      case 'secret_store_set':
        shell.secrets.set(args.key, args.value);
        return null;
      case 'secret_store_delete':
        shell.secrets.delete(args.key);
        return null;
      case 'plugin:deep-link|get_current':
        return null;
      case 'set_meeting_prompt_enabled':
        return null;
      case 'list_vaults':
        return [];
      case 'set_tray_labels':
        shell.trayLabels.push(args.labels);
        return null;
      case 'plugin:window|set_badge_count':
        shell.badges.push(args.value ?? null);
        return null;
      case 'plugin:window|is_focused':
        return shell.focused;
      case 'plugin:notification|is_permission_granted':
        return shell.permitted;
      case 'plugin:updater|check':
        return shell.update ? { rid: 1, currentVersion: '1.0.0', date: null, body: null, ...shell.update } : null;
      case 'plugin:updater|download_and_install': {
        const channel = args.onEvent?.__channel__;
        const send = (message) => page.evaluate(([id, m]) => window.__standIn.send(id, m), [channel, message]);
        await shell.install(send);
        return null;
      }
      case 'plugin:process|restart':
        shell.restarts += 1;
        return null;
      default:
        throw new Error(`Command ${cmd} not found`);
    }
  });
  await context.addInitScript(standInScript);
  return shell;
}

/** An application event to the page, as the shell delivers it. */
export function deliverEvent(page, event, payload) {
  return page.evaluate(([name, value]) => window.__standIn.deliver(name, value), [event, payload]);
}

/** The notifications the page has shown so far. */
export function shownNotifications(page) {
  return page.evaluate(() => window.__standIn.state.shown.map(({ title, body }) => ({ title, body })));
}

/** Sets what the web view answers when the page asks for notification permission. */
export function answerPermissionWith(page, answer) {
  return page.evaluate((value) => {
    window.__standIn.state.answer = value;
  }, answer);
}
