// The native half as a page sees it, for the test bridges: page messages in
// (the JSON texts the desktop shell's page script posts), batches of
// replies, events and channel messages out (what the shell hands that
// script's `__receive`). Protected storage and the shell's facility commands
// ("plugin:{facility}|{command}") are answered by `MemoryShell`; every other
// command goes to a `VexlorCmd` process. The transports around it are
// e2e/browser/native-bridge.mjs (a playwright page) and native-cmd.ts (jsdom).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './vexlor-cmd.mjs';

/**
 * The script the desktop shell injects into its pages, taken from the
 * shell's source so that tests run the very same object. It is the body of a
 * function of two parameters, `__ORIGIN__` and `__LABEL__`.
 */
export function shellPageScript() {
  const file = join(repoRoot, 'src/shell/bridge.cpp');
  const match = /kMainScript = R"js\(([\s\S]*?)\)js";/.exec(readFileSync(file, 'utf8'));
  if (!match) throw new Error(`the page script (kMainScript) was not found in ${file}`);
  return match[1];
}

const readJson = (path) => JSON.parse(readFileSync(join(repoRoot, path), 'utf8'));

function globMatch(pattern, text) {
  const source = pattern.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*');
  return new RegExp(`^${source}$`, 's').test(text);
}

function splitFacility(name) {
  if (!name.startsWith('plugin:')) return null;
  const rest = name.slice('plugin:'.length);
  const bar = rest.indexOf('|');
  return bar < 0 ? null : [rest.slice(0, bar), rest.slice(bar + 1)];
}

const shortName = (cmd) => cmd.slice(cmd.lastIndexOf('|') + 1);
const invalidArg = (cmd, key, why) => ({ err: `invalid args \`${key}\` for command \`${shortName(cmd)}\`: ${why}` });
const isChannelRef = (value) =>
  typeof value === 'object' && value !== null && !Array.isArray(value) &&
  Object.keys(value).length === 1 && Number.isInteger(value.__channel__);

const SECRET_COMMANDS = new Set(['secret_store_set', 'secret_store_get', 'secret_store_delete']);
const WINDOW_LABEL = /^[A-Za-z0-9\-/:_]+$/;

/**
 * The shell's own commands, in memory: protected storage, windows, events,
 * app facts, deep links, the opener, notifications, start at login, process
 * control and the updater, with the shell's replies and error texts, and the
 * access list of config/capabilities.json. Every call answered here is kept
 * in `calls`.
 */
export class MemoryShell {
  /** Commands answered here, in order: { cmd, args }. */
  calls = [];
  notifications = [];
  openedUrls = [];

  constructor({ windowLabel = 'main', deepLinks = null, secrets = {}, notificationsGranted = true } = {}) {
    const app = readJson('config/app.json');
    const capabilities = readJson('config/capabilities.json');
    this.app = { name: app.productName, version: app.version, identifier: app.identifier };
    this.windowLabel = windowLabel;
    this.deepLinks = deepLinks;
    this.secrets = new Map(Object.entries(secrets));
    this.notificationsGranted = notificationsGranted;
    this.autostart = false;
    this.windows = new Set([windowLabel]);
    this.focused = windowLabel;
    this.badges = new Map();
    this.acl = {
      windows: capabilities.windows,
      granted: capabilities.granted,
      openerAllow: capabilities.permissions
        .filter((p) => typeof p === 'object' && p.identifier === 'opener:allow-open-url')
        .flatMap((p) => (p.allow ?? []).map((entry) => entry.url)),
      openerDeny: capabilities.permissions
        .filter((p) => typeof p === 'object' && p.identifier === 'opener:allow-open-url')
        .flatMap((p) => (p.deny ?? []).map((entry) => entry.url)),
    };
  }

  /** Whether this command is answered here rather than by the native process. */
  handles(cmd) {
    return SECRET_COMMANDS.has(cmd) || cmd.startsWith('plugin:');
  }

  /**
   * Answers one call: { ok } or { err }. `ctx` gives `label` (the calling
   * window), `emit(event, payload)` (sent after the reply), `openChannel(ref)`
   * (a send function, or null when `ref` is no channel) and `listen`/`unlisten`.
   */
  answer(cmd, args, ctx) {
    this.calls.push({ cmd, args });
    if (SECRET_COMMANDS.has(cmd)) return this.#secret(cmd, args);
    const parts = splitFacility(cmd);
    const granted = parts && (this.acl.granted[parts[0]] ?? []).includes(parts[1]);
    if (!granted || !this.acl.windows.some((pattern) => globMatch(pattern, ctx.label))) {
      return { err: `Command ${cmd} not allowed by ACL` };
    }
    const [facility, op] = parts;
    const answer = this.#facility(facility, op, cmd, args, ctx);
    return answer ?? { err: `Command ${cmd} not found` };
  }

  #secret(cmd, args) {
    if (typeof args.key !== 'string') return invalidArg(cmd, 'key', 'missing or not a string');
    if (cmd === 'secret_store_get') return { ok: this.secrets.get(args.key) ?? null };
    if (cmd === 'secret_store_delete') {
      this.secrets.delete(args.key);
      return { ok: null };
    }
    if (typeof args.value !== 'string') return invalidArg(cmd, 'value', 'missing or not a string');
    this.secrets.set(args.key, args.value);
    return { ok: null };
  }

  #facility(facility, op, cmd, args, ctx) {
    switch (facility) {
      case 'window':
        return this.#window(op, cmd, args, ctx);
      case 'webview':
        return op === 'create_webview_window' ? this.#createWindow(cmd, args, ctx) : undefined;
      case 'event':
        return this.#event(op, cmd, args, ctx);
      case 'app':
        if (op === 'name') return { ok: this.app.name };
        if (op === 'version' || op === 'shell_version') return { ok: this.app.version };
        if (op === 'identifier') return { ok: this.app.identifier };
        if (op === 'supports_multiple_windows') return { ok: true };
        return undefined;
      case 'deep-link':
        return op === 'get_current' ? { ok: this.deepLinks } : undefined;
      case 'opener': {
        if (op !== 'open_url') return undefined;
        if (typeof args.url !== 'string') return invalidArg(cmd, 'url', 'missing or not a string');
        const allowed = this.acl.openerAllow.some((p) => globMatch(p, args.url)) &&
          !this.acl.openerDeny.some((p) => globMatch(p, args.url));
        if (!allowed) return { err: `Not allowed to open url ${args.url}` };
        this.openedUrls.push(args.url);
        return { ok: null };
      }
      case 'process':
        return op === 'exit' || op === 'restart' ? { ok: null } : undefined;
      case 'autostart':
        if (op === 'is_enabled') return { ok: this.autostart };
        if (op !== 'enable' && op !== 'disable') return undefined;
        this.autostart = op === 'enable';
        return { ok: null };
      case 'notification':
        return this.#notification(op, cmd, args);
      case 'updater':
        if (op === 'check') return { ok: null };
        if (['download', 'install', 'download_and_install'].includes(op)) {
          return { err: 'no update offered: check for updates first' };
        }
        return undefined;
      default:
        return undefined;
    }
  }

  #window(op, cmd, args, ctx) {
    if (op === 'get_all_windows') return { ok: [...this.windows] };
    const label = typeof args.label === 'string' ? args.label : ctx.label;
    const known = this.windows.has(label);
    const status = (change) => {
      if (!known) return { err: 'window not found' };
      change?.();
      return { ok: null };
    };
    switch (op) {
      case 'show':
      case 'hide':
        return status();
      case 'set_focus':
        return status(() => (this.focused = label));
      case 'destroy':
        return status(() => {
          this.windows.delete(label);
          this.badges.delete(label);
        });
      case 'is_focused':
        return known ? { ok: this.focused === label } : { err: 'window not found' };
      case 'set_badge_count': {
        if (!known) return { err: `window not found: ${label}` };
        const value = args.value;
        if (value === undefined || value === null) this.badges.delete(label);
        else if (Number.isInteger(value)) {
          if (value > 0) this.badges.set(label, value);
          else this.badges.delete(label);
        } else return invalidArg(cmd, 'value', 'not a whole number or null');
        return { ok: null };
      }
      default:
        return undefined;
    }
  }

  #createWindow(cmd, args, ctx) {
    const options = args.options;
    if (typeof options !== 'object' || options === null || Array.isArray(options)) {
      return invalidArg(cmd, 'options', 'missing or not an object');
    }
    const label = options.label;
    if (typeof label !== 'string') return invalidArg(cmd, 'label', 'missing or not a string');
    if (!WINDOW_LABEL.test(label)) {
      return { err: `invalid window label ${label}: only letters, digits, "-", "/", ":" and "_"` };
    }
    const url = typeof options.url === 'string' ? options.url : 'index.html';
    const colon = url.indexOf(':');
    const relative = !url.startsWith('//') && (colon < 0 || /[/?#]/.exec(url)?.index < colon);
    if (!relative) return { err: `a window can only show a page of the app, not ${url}` };
    if (this.windows.has(label)) {
      ctx.emit('window:creation-failed', { label, error: `a window labelled ${label} exists` });
    } else {
      this.windows.add(label);
      ctx.emit('window:created', { label });
    }
    return { ok: null };
  }

  #event(op, cmd, args, ctx) {
    if (op === 'emit' || op === 'emit_to') {
      if (typeof args.event !== 'string') return invalidArg(cmd, 'event', 'missing or not a string');
      const payload = args.payload === undefined ? null : args.payload;
      if (op === 'emit') {
        ctx.emit(args.event, payload);
        return { ok: null };
      }
      const target = args.target;
      const label = typeof target === 'string' ? target : typeof target?.label === 'string' ? target.label : '';
      if (label === '') return invalidArg(cmd, 'target', 'missing or not a window label');
      if (label === ctx.label) ctx.emit(args.event, payload);
      return { ok: null };
    }
    if (op === 'listen') {
      if (typeof args.event !== 'string') return invalidArg(cmd, 'event', 'missing or not a string');
      const send = ctx.openChannel(args.handler);
      if (!send) return invalidArg(cmd, 'handler', 'not a channel');
      return { ok: ctx.listen(args.event, send) };
    }
    if (op === 'unlisten') {
      if (!Number.isInteger(args.eventId) || args.eventId < 0) {
        return invalidArg(cmd, 'eventId', 'missing or not a listener id');
      }
      ctx.unlisten(args.eventId);
      return { ok: null };
    }
    return undefined;
  }

  #notification(op, cmd, args) {
    if (op === 'is_permission_granted') return { ok: this.notificationsGranted };
    if (op === 'permission_state' || op === 'request_permission') {
      return { ok: this.notificationsGranted ? 'granted' : 'denied' };
    }
    if (op !== 'notify' && op !== 'show') return undefined;
    const options = typeof args.options === 'object' && args.options !== null ? args.options : args;
    if (typeof options.title !== 'string') return invalidArg(cmd, 'title', 'missing or not a string');
    if (!this.notificationsGranted) return { err: 'desktop notifications are not available' };
    this.notifications.push({ title: options.title, body: typeof options.body === 'string' ? options.body : '' });
    return { ok: null };
  }
}

/**
 * One window's native half: page calls in, message batches out through
 * `deliver(documentId, batchText)`, which may answer a promise (deliveries
 * then run one after another). A page document announces itself with
 * `attach` and names itself on every call, so that what is meant for a
 * document that has gone (a reload) never reaches its successor; events go
 * to the document attached last.
 */
export class NativeSession {
  /** Page messages that were not well-formed calls (dropped, as the shell drops them). */
  dropped = [];

  #cmd;
  #shell;
  #deliver;
  #current = null;
  #queue = [];
  #flushScheduled = false;
  #delivery = Promise.resolve();
  #cmdChannels = new Map();
  #listeners = [];
  #nextListener = 1;

  constructor(cmd, { shell = new MemoryShell(), deliver }) {
    this.#cmd = cmd;
    this.#shell = shell;
    this.#deliver = deliver;
    cmd.onEvent((event, payload) => this.emit(event, payload));
  }

  get shell() {
    return this.#shell;
  }

  attach(documentId) {
    this.#current = documentId;
  }

  /** An application event from the native side, to the page and its channel listeners. */
  emit(event, payload = null) {
    if (this.#current === null) return;
    this.#post(this.#current, { event, payload });
    for (const listener of this.#listeners) {
      if (listener.document === this.#current && listener.event === event) listener.send({ event, payload, id: listener.id });
    }
  }

  /** One message of a page: the JSON text of {"id","cmd","args"}. */
  pageCall(documentId, text) {
    const call = parsePageCall(text);
    if (!call) {
      this.dropped.push(text);
      return;
    }
    if (this.#current === null) this.#current = documentId;
    const reply = (answer) => this.#post(documentId, { id: call.id, ...answer });
    if (this.#shell.handles(call.cmd)) {
      const after = [];
      const answer = this.#shell.answer(call.cmd, call.args, {
        label: this.#shell.windowLabel,
        emit: (event, payload) => after.push([event, payload]),
        openChannel: (ref) => (isChannelRef(ref) ? this.#pageChannel(documentId, ref.__channel__) : null),
        listen: (event, send) => {
          const id = this.#nextListener++;
          this.#listeners.push({ id, document: documentId, event, send });
          return id;
        },
        unlisten: (id) => {
          this.#listeners = this.#listeners.filter((l) => !(l.id === id && l.document === documentId));
        },
      });
      reply(answer);
      for (const [event, payload] of after) this.emit(event, payload);
      return;
    }
    this.#cmd.send(call.cmd, this.#withCmdChannels(documentId, call.args)).then(reply);
  }

  /** Resolves once everything queued so far has been handed to the page. */
  async settled() {
    while (this.#queue.length > 0 || this.#flushScheduled) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    await this.#delivery;
  }

  #pageChannel(documentId, id) {
    return (message) => this.#post(documentId, { channel: id, message });
  }

  // The page numbers its channels per document: each gets a process-wide name.
  #withCmdChannels(documentId, value) {
    if (isChannelRef(value)) {
      const key = `${documentId}\u0000${value.__channel__}`;
      let ref = this.#cmdChannels.get(key);
      if (!ref) {
        ref = this.#cmd.channel(this.#pageChannel(documentId, value.__channel__));
        this.#cmdChannels.set(key, ref);
      }
      return ref;
    }
    if (Array.isArray(value)) return value.map((item) => this.#withCmdChannels(documentId, item));
    if (typeof value === 'object' && value !== null) {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, this.#withCmdChannels(documentId, v)]));
    }
    return value;
  }

  #post(documentId, message) {
    this.#queue.push([documentId, message]);
    if (this.#flushScheduled) return;
    this.#flushScheduled = true;
    setImmediate(() => this.#flush());
  }

  // Consecutive messages of one document go as one batch, in queue order.
  #flush() {
    this.#flushScheduled = false;
    const queue = this.#queue;
    this.#queue = [];
    const batches = [];
    for (const [documentId, message] of queue) {
      const last = batches[batches.length - 1];
      if (last && last[0] === documentId) last[1].push(message);
      else batches.push([documentId, [message]]);
    }
    for (const [documentId, messages] of batches) {
      const text = JSON.stringify(messages);
      this.#delivery = this.#delivery
        .then(() => this.#deliver(documentId, text))
        .catch((error) => console.error('native bridge: a delivery to the page failed:', error));
    }
  }
}

// As the shell reads a page message: an object with an integer id, a string
// command and an object (or absent or null) argument.
function parsePageCall(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof doc !== 'object' || doc === null || Array.isArray(doc)) return null;
  if (!Number.isInteger(doc.id) || typeof doc.cmd !== 'string') return null;
  const args = doc.args ?? {};
  if (typeof args !== 'object' || Array.isArray(args)) return null;
  return { id: doc.id, cmd: doc.cmd, args };
}
