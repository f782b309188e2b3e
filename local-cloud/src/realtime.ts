import { randomUUID } from 'node:crypto';
import type { Catalog } from './catalog.js';
import { ANON, asCaller, callerFromClaims, type Caller, type Db } from './db.js';
import type { Claims } from './jwt.js';

/** One socket as the hub sees it. */
export interface Connection {
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

/**
 * Who may join a private topic: the first rule whose pattern matches the topic decides, by running
 * `sql` as the joining user with the pattern's capture groups as parameters; it must answer one row
 * with a true `allowed`. Topics without a rule cannot be joined privately. The rule's limits hold
 * on its topics whether they are joined privately or not.
 */
export interface TopicRule {
  pattern: RegExp;
  sql: string;
  /** Presence is tracked only under the joining user's own id as its key; a join with another key is refused. */
  ownPresenceKey?: boolean;
  /** Only the server broadcasts here (edge functions and `realtime.send`); a client's broadcast is refused. */
  serverBroadcastsOnly?: boolean;
}

/** A broadcast the server sends on a topic (named without the client's "realtime:" prefix). */
export interface ServerBroadcast {
  topic: string;
  event: string;
  payload: unknown;
  /** Private topics reach only subscribers that joined privately, which the topic's rule let in. */
  private: boolean;
}

export const CORE_TOPIC_RULES: TopicRule[] = [
  // The wake of a project's change log: sent by the log's trigger alone, so a wake means a logged change.
  { pattern: /^sync:([0-9a-fA-F-]{36})$/, sql: `select private.can_see_project($1::uuid) as allowed`, serverBroadcastsOnly: true },
];

type Message = [string | null, string | null, string, string, unknown];

interface PgFilter { column: string; op: string; value: string }
interface PgBinding { id: number; event: string; schema: string; table: string; filter?: string; parsed: PgFilter | null }

interface Joined {
  session: Session;
  topic: string; // with the "realtime:" prefix, as the client names it
  /** Private and public channels of one name are separate rooms: a public join never hears private traffic. */
  room: string;
  joinRef: string;
  self: boolean;
  presenceKey: string;
  presenceMeta: Record<string, unknown> | null;
  bindings: PgBinding[];
  /** The rule of the topic's name, whose limits hold on it. */
  rule: TopicRule | null;
  /** The hub's access generation this private join was last authorised at. */
  checkedAt: number;
}

interface ReadPolicy { table: string; rowSecurity: boolean; policies: { permissive: string; roles: string[]; qual: string | null }[] }

interface Change {
  schema: string;
  table: string;
  type: 'INSERT' | 'UPDATE' | 'DELETE';
  key: Record<string, unknown>;
  /** The written row's image, when it fits in the notification (inserts and updates). */
  new?: Record<string, unknown>;
  old?: Record<string, unknown>;
  old_spilled?: number;
  at: string;
}

/** The condition on a row's primary key columns, with their values as parameters. */
function byKey(pk: string[], key: Record<string, unknown>): { where: string; values: (string | null)[] } {
  const where = pk.map((k, i) => `t."${k.replace(/"/g, '""')}"::text = $${i + 1}`).join(' and ');
  const values = pk.map((k) => (key[k] === null || key[k] === undefined ? null : String(key[k])));
  return { where, values };
}

function parseFilter(filter: string | undefined): PgFilter | null | 'bad' {
  if (!filter) return null;
  const m = /^([A-Za-z_][\w]*)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/s.exec(filter);
  return m ? { column: m[1], op: m[2], value: m[3] } : 'bad';
}

function matches(filter: PgFilter | null, row: Record<string, unknown> | undefined): boolean {
  if (!filter) return true;
  if (!row || !(filter.column in row)) return false;
  const actual = row[filter.column];
  const text = actual === null || actual === undefined ? null : typeof actual === 'object' ? JSON.stringify(actual) : String(actual);
  if (filter.op === 'in') {
    const list = filter.value.replace(/^\(|\)$/g, '').split(',').map((v) => v.trim().replace(/^"|"$/g, ''));
    return text !== null && list.includes(text);
  }
  if (text === null) return false;
  const num = Number(text);
  const want = Number(filter.value);
  const numeric = text !== '' && filter.value !== '' && !Number.isNaN(num) && !Number.isNaN(want);
  const cmp = numeric ? num - want : text < filter.value ? -1 : text > filter.value ? 1 : 0;
  switch (filter.op) {
    case 'eq': return cmp === 0;
    case 'neq': return cmp !== 0;
    case 'lt': return cmp < 0;
    case 'lte': return cmp <= 0;
    case 'gt': return cmp > 0;
    default: return cmp >= 0;
  }
}

/** Decodes the binary "user broadcast push" frame the client sends for broadcasts. */
function decodeBinaryPush(buf: Uint8Array): Message | null {
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  if (buf.byteLength < 7 || view.getUint8(0) !== 3) return null;
  const lens = [1, 2, 3, 4, 5].map((i) => view.getUint8(i));
  const encoding = view.getUint8(6);
  let offset = 7;
  const dec = new TextDecoder();
  const take = (n: number) => dec.decode(buf.subarray(offset, (offset += n)));
  const [joinRef, ref, topic, event, meta] = lens.map(take);
  const raw = buf.subarray(offset);
  const payload = encoding === 1 ? JSON.parse(dec.decode(raw) || 'null') : Array.from(raw);
  const body: Record<string, unknown> = { type: 'broadcast', event, payload };
  if (meta) body.meta = JSON.parse(meta);
  return [joinRef || null, ref || null, topic, 'broadcast', body];
}

/** One client socket: its token and joined channels. */
class Session {
  caller: Caller = ANON;
  channels = new Map<string, Joined>();
  closed = false;
  /** Messages of one socket are handled one after the other, in the order they came. */
  inbox: Promise<void> = Promise.resolve();
  constructor(readonly hub: RealtimeHub, readonly conn: Connection) {}

  push(msg: Message): void {
    if (!this.closed) this.conn.send(JSON.stringify(msg));
  }

  reply(msg: Message, status: 'ok' | 'error', response: unknown): void {
    this.push([msg[0], msg[1], msg[2], 'phx_reply', { status, response }]);
  }

  async receive(data: string | Uint8Array): Promise<void> {
    let msg: Message | null;
    try {
      msg = typeof data === 'string' ? (JSON.parse(data) as Message) : decodeBinaryPush(data);
    } catch {
      msg = null;
    }
    if (!Array.isArray(msg) || msg.length !== 5) return;
    const [, , topic, event, payload] = msg;
    const p = (payload ?? {}) as Record<string, unknown>;
    if (topic === 'phoenix') return event === 'heartbeat' ? this.reply(msg, 'ok', {}) : undefined;
    switch (event) {
      case 'phx_join': return this.hub.join(this, msg, p);
      case 'access_token': return this.hub.updateToken(this, msg, p);
    }
    const joined = this.channels.get(topic);
    if (!joined) return this.reply(msg, 'error', { reason: 'unmatched topic' });
    if (!this.hub.live(this)) return this.reply(msg, 'error', { reason: 'Token has expired' });
    switch (event) {
      case 'phx_leave':
        this.hub.leave(joined);
        return this.reply(msg, 'ok', {});
      case 'broadcast':
        if (joined.rule?.serverBroadcastsOnly) {
          return this.reply(msg, 'error', { reason: `Unauthorized: only the server broadcasts on this Channel topic: ${topic.slice('realtime:'.length)}` });
        }
        if (!(await this.hub.stillAllowed(joined))) return this.reply(msg, 'error', { reason: 'unmatched topic' });
        this.hub.broadcast(joined, p);
        if (msg[1]) this.reply(msg, 'ok', {});
        return;
      case 'presence':
        if (!(await this.hub.stillAllowed(joined))) return this.reply(msg, 'error', { reason: 'unmatched topic' });
        this.hub.presence(joined, p);
        return this.reply(msg, 'ok', {});
      default:
        return this.reply(msg, 'error', { reason: `unknown event ${event}` });
    }
  }

  closeAll(): void {
    this.closed = true;
    for (const j of [...this.channels.values()]) this.hub.leave(j);
  }
}

export interface RealtimeOptions {
  db: Db;
  catalog: () => Catalog;
  verifyToken: (token: string) => Promise<Claims | null>;
  publishableKey: string;
  topicRules: TopicRule[];
}

/** The realtime service: channels with broadcast, presence and database changes. */
export class RealtimeHub {
  private topics = new Map<string, Set<Joined>>();
  private sessions = new Set<Session>();
  private queue: Promise<void> = Promise.resolve();
  private nextBindingId = 1;
  private unlisten: (() => Promise<void>)[] = [];
  private topicRules: TopicRule[];
  /** Raised by every change of who may see what; private joins authorised before it are checked again. */
  private accessGeneration = 0;

  constructor(private opts: RealtimeOptions) {
    this.topicRules = [...opts.topicRules];
  }

  /**
   * Adds rules for private topics after those already known (the first matching rule decides).
   * A rule whose pattern is already registered is refused, so two areas cannot claim one topic shape.
   */
  registerTopicRules(rules: TopicRule[]): void {
    for (const rule of rules) {
      if (this.topicRules.some((r) => r.pattern.source === rule.pattern.source && r.pattern.flags === rule.pattern.flags)) {
        throw new Error(`topic rule ${rule.pattern} is registered twice`);
      }
      this.topicRules.push(rule);
    }
  }

  async start(): Promise<void> {
    // Both feeds are notifications, which the database hands out only when the transaction commits.
    this.unlisten.push(await this.opts.db.listen('local_cloud_changes', (text) => {
      let change: Change;
      try {
        change = JSON.parse(text) as Change;
      } catch {
        return;
      }
      this.enqueue(() => this.dispatchChange(change));
    }));
    this.unlisten.push(await this.opts.db.listen('local_cloud_broadcasts', (text) => {
      this.enqueue(() => this.deliverFromDatabase(text));
    }));
    // Memberships changed (payload: the user, or empty for everybody): joins no longer allowed end.
    this.unlisten.push(await this.opts.db.listen('local_cloud_access', (text) => {
      this.accessGeneration++;
      this.enqueue(() => this.recheckAccess(text || null));
    }));
  }

  /** Ends the private joins of a user (of every user for null) that the topic's rule no longer lets in. */
  private async recheckAccess(userId: string | null): Promise<void> {
    for (const session of [...this.sessions]) {
      if (userId !== null && session.caller.userId !== userId) continue;
      for (const j of [...session.channels.values()]) await this.stillAllowed(j);
    }
  }

  /**
   * Whether a join may still be used: a private join authorised before the last change of access is
   * authorised again, and ends when its rule no longer lets the user in.
   */
  async stillAllowed(j: Joined): Promise<boolean> {
    if (!j.room.startsWith('private|') || j.checkedAt === this.accessGeneration) return true;
    const generation = this.accessGeneration;
    const name = j.topic.slice('realtime:'.length);
    if (!(await this.mayJoin(j.session.caller, name))) {
      if (j.session.channels.get(j.topic) === j) {
        this.closeChannel(j, `Unauthorized: You do not have permissions to read from this Channel topic: ${name}`);
      }
      return false;
    }
    j.checkedAt = generation;
    return true;
  }

  private enqueue(work: () => Promise<void> | void): Promise<void> {
    this.queue = this.queue.then(work).catch((e) => console.error('[local-cloud] realtime delivery failed:', e));
    return this.queue;
  }

  /** Waits until every database change and broadcast seen so far has been delivered. */
  settled(): Promise<void> {
    return this.queue;
  }

  async stop(): Promise<void> {
    for (const s of [...this.sessions]) s.conn.close(1001, 'server closing');
    for (const off of this.unlisten.splice(0)) await off();
  }

  /**
   * Sends a broadcast from the server (edge functions) to the topic's subscribers, in order with the
   * database's changes and broadcasts; resolves once it has been handed to them.
   */
  send(message: ServerBroadcast): Promise<void> {
    return this.enqueue(() => this.deliver(message, null));
  }

  /** A `realtime.send` notification: the message itself, or the id of one kept in `realtime.messages`. */
  private async deliverFromDatabase(text: string): Promise<void> {
    let note: Partial<ServerBroadcast> & { spilled?: number };
    try {
      note = JSON.parse(text) as typeof note;
    } catch {
      return;
    }
    if (typeof note.spilled === 'number') {
      const res = await this.opts.db.query<ServerBroadcast>(
        `delete from realtime.messages where id = $1 returning topic, event, payload, private`, [note.spilled]);
      if (!res.rows.length) return;
      note = res.rows[0];
    }
    if (typeof note.topic !== 'string' || typeof note.event !== 'string') return;
    this.deliver({ topic: note.topic, event: note.event, payload: note.payload ?? {}, private: note.private !== false }, randomUUID());
  }

  private deliver(message: ServerBroadcast, id: string | null): void {
    const body = { type: 'broadcast', event: message.event, payload: message.payload, ...(id ? { meta: { id } } : {}) };
    this.sendTopic(`${message.private ? 'private' : 'public'}|realtime:${message.topic}`, 'broadcast', body, null);
  }

  /** Accepts a socket; the `apikey` query parameter must carry the publishable key. */
  connect(conn: Connection, params: URLSearchParams): { receive: (data: string | Uint8Array) => void; closed: () => void } | null {
    if (params.get('apikey') !== this.opts.publishableKey) return null;
    const session = new Session(this, conn);
    this.sessions.add(session);
    return {
      receive: (data) => {
        session.inbox = session.inbox.then(() => session.receive(data)).catch((e) => console.error('[local-cloud] realtime message failed:', e));
      },
      closed: () => {
        session.closeAll();
        this.sessions.delete(session);
      },
    };
  }

  private async callerFor(token: unknown, fallback: Caller): Promise<Caller | null> {
    if (typeof token !== 'string' || !token || token === this.opts.publishableKey) return fallback;
    const claims = await this.opts.verifyToken(token);
    return claims ? callerFromClaims(claims) : null;
  }

  async join(session: Session, msg: Message, payload: Record<string, unknown>): Promise<void> {
    const topic = msg[2];
    const name = topic.startsWith('realtime:') ? topic.slice('realtime:'.length) : topic;
    const config = (payload.config ?? {}) as {
      broadcast?: { self?: boolean; ack?: boolean };
      presence?: { key?: string; enabled?: boolean };
      postgres_changes?: { event: string; schema: string; table?: string; filter?: string }[];
      private?: boolean;
    };
    const caller = await this.callerFor(payload.access_token, session.caller);
    if (!caller) return session.reply(msg, 'error', { reason: 'Invalid JWT' });
    session.caller = caller;
    if (config.private && !(await this.mayJoin(caller, name))) {
      return session.reply(msg, 'error', { reason: `Unauthorized: You do not have permissions to read from this Channel topic: ${name}` });
    }
    const rule = this.ruleFor(name);
    let presenceKey = config.presence?.key || '';
    if (rule?.ownPresenceKey) {
      // Presence here says who is online: nobody may appear under another user's id, or under none.
      if (!caller.userId || (presenceKey !== '' && presenceKey !== caller.userId)) {
        return session.reply(msg, 'error', { reason: `Unauthorized: the presence key must be your user id on this Channel topic: ${name}` });
      }
      presenceKey = caller.userId;
    }
    const bindings: PgBinding[] = [];
    for (const b of config.postgres_changes ?? []) {
      const parsed = parseFilter(b.filter);
      const table = b.table && b.table !== '*' ? this.opts.catalog().table(b.table) : undefined;
      const eventOk = ['*', 'INSERT', 'UPDATE', 'DELETE'].includes(b.event);
      if (parsed === 'bad' || !eventOk || (b.schema !== 'public' && b.schema !== '*') || (b.table && b.table !== '*' && !table)) {
        return session.reply(msg, 'error', { reason: 'Unable to subscribe to changes with given parameters' });
      }
      bindings.push({ id: this.nextBindingId++, event: b.event, schema: b.schema, table: b.table ?? '*', filter: b.filter, parsed });
    }
    const previous = session.channels.get(topic);
    if (previous) this.leave(previous);
    const joined: Joined = {
      session,
      topic,
      room: `${config.private ? 'private' : 'public'}|${topic}`,
      joinRef: msg[0] ?? msg[1] ?? '',
      self: !!config.broadcast?.self,
      presenceKey: presenceKey || randomUUID(),
      presenceMeta: null,
      bindings,
      rule,
      checkedAt: this.accessGeneration,
    };
    session.channels.set(topic, joined);
    let members = this.topics.get(joined.room);
    if (!members) this.topics.set(joined.room, (members = new Set()));
    members.add(joined);
    const echoed = (config.postgres_changes ?? []).map((b, i) => ({ ...b, id: bindings[i].id }));
    session.reply(msg, 'ok', { postgres_changes: echoed });
    if (config.presence?.enabled) {
      session.push([joined.joinRef, null, topic, 'presence_state', this.presenceState(joined.room)]);
    }
  }

  /** The first rule whose pattern matches the topic's name. */
  private ruleFor(name: string): TopicRule | null {
    return this.topicRules.find((rule) => rule.pattern.test(name)) ?? null;
  }

  private async mayJoin(caller: Caller, name: string): Promise<boolean> {
    if (!caller.userId) return false;
    const rule = this.ruleFor(name);
    const m = rule?.pattern.exec(name);
    if (!rule || !m) return false;
    try {
      const res = await asCaller(this.opts.db, caller, (tx) => tx.query<{ allowed: boolean }>(rule.sql, m.slice(1)));
      return res.rows[0]?.allowed === true;
    } catch {
      return false;
    }
  }

  async updateToken(session: Session, msg: Message, payload: Record<string, unknown>): Promise<void> {
    const caller = await this.callerFor(payload.access_token, ANON);
    if (!caller) return this.closeChannels(session, 'Invalid JWT');
    session.caller = caller;
    if (msg[1]) session.reply(msg, 'ok', {});
    // A new token is a new authorisation: private channels stay only where the topic's rule still lets
    // the user in, and no channel keeps presence under a previous user's id.
    for (const j of [...session.channels.values()]) {
      if (session.channels.get(j.topic) !== j) continue;
      const name = j.topic.slice('realtime:'.length);
      if (j.rule?.ownPresenceKey && j.presenceKey !== caller.userId) {
        this.closeChannel(j, `Unauthorized: the presence key must be your user id on this Channel topic: ${name}`);
      } else if (j.room.startsWith('private|') && !(await this.mayJoin(caller, name))) {
        this.closeChannel(j, `Unauthorized: You do not have permissions to read from this Channel topic: ${name}`);
      }
    }
  }

  leave(joined: Joined): void {
    const { session, topic } = joined;
    if (session.channels.get(topic) === joined) session.channels.delete(topic);
    const members = this.topics.get(joined.room);
    if (!members?.delete(joined)) return;
    if (!members.size) this.topics.delete(joined.room);
    this.dropPresence(joined);
  }

  /**
   * Sign-out and refresh-token replay revoke sessions: every socket whose token belongs to one of them
   * loses its channels at once and is anonymous from then on.
   */
  revokeSessions(sessionIds: string[]): void {
    if (!sessionIds.length) return;
    const revoked = new Set(sessionIds);
    for (const session of [...this.sessions]) {
      const id = session.caller.claims.session_id;
      if (typeof id === 'string' && revoked.has(id)) this.closeChannels(session, 'Session has ended');
    }
  }

  /** Ends every channel of a socket whose token is invalid or has expired. */
  private closeChannels(session: Session, message: string): void {
    session.caller = ANON;
    for (const j of [...session.channels.values()]) this.closeChannel(j, message);
  }

  private closeChannel(j: Joined, message: string): void {
    j.session.push([j.joinRef, null, j.topic, 'system', { status: 'error', message, extension: 'system', channel: j.topic }]);
    j.session.push([j.joinRef, null, j.topic, 'phx_close', {}]);
    this.leave(j);
  }

  /** Whether the socket's token still holds; a socket whose token expired loses its channels. */
  live(session: Session): boolean {
    const exp = session.caller.claims.exp;
    if (typeof exp !== 'number' || exp > Date.now() / 1000) return true;
    this.closeChannels(session, 'Token has expired');
    return false;
  }

  private sendTopic(room: string, event: string, payload: unknown, except: Joined | null): void {
    for (const j of [...(this.topics.get(room) ?? [])]) {
      if (j !== except && this.live(j.session)) j.session.push([j.joinRef, null, j.topic, event, payload]);
    }
  }

  broadcast(joined: Joined, payload: Record<string, unknown>): void {
    const body = { type: 'broadcast', event: payload.event, payload: payload.payload, ...(payload.meta ? { meta: payload.meta } : {}) };
    this.sendTopic(joined.room, 'broadcast', body, joined.self ? null : joined);
  }

  private dropPresence(joined: Joined): void {
    if (!joined.presenceMeta) return;
    const leaves = { [joined.presenceKey]: { metas: [joined.presenceMeta] } };
    joined.presenceMeta = null;
    this.sendTopic(joined.room, 'presence_diff', { joins: {}, leaves }, null);
  }

  /**
   * Tracking again replaces the key's meta: the old meta leaves in one diff and the new one joins in
   * the next, because the client library edits its stored metas when a join meets an existing key.
   */
  presence(joined: Joined, payload: Record<string, unknown>): void {
    if (payload.event !== 'track' && payload.event !== 'untrack') return;
    this.dropPresence(joined);
    if (payload.event === 'track') {
      const meta: Record<string, unknown> = { ...((payload.payload ?? {}) as Record<string, unknown>), phx_ref: randomUUID().replace(/-/g, '').slice(0, 20) };
      joined.presenceMeta = meta;
      this.sendTopic(joined.room, 'presence_diff', { joins: { [joined.presenceKey]: { metas: [meta] } }, leaves: {} }, null);
    }
  }

  private presenceState(room: string): Record<string, { metas: unknown[] }> {
    const state: Record<string, { metas: unknown[] }> = Object.create(null);
    for (const j of this.topics.get(room) ?? []) {
      if (!j.presenceMeta) continue;
      (state[j.presenceKey] ??= { metas: [] }).metas.push(j.presenceMeta);
    }
    return state;
  }

  /**
   * Sends a row change to each subscriber whose bindings match and who may see the row. Inserted and
   * updated rows are read back as the subscriber. A deleted row can no longer be read, so its last
   * image (which the change trigger captured inside the deleting transaction) goes through the
   * table's read policies as the subscriber; subscribers who could not have read it hear nothing.
   * Like the old record sent to them, their filters see only the row's key.
   */
  private async dispatchChange(change: Change): Promise<void> {
    if (typeof change.old_spilled === 'number') {
      const res = await this.opts.db.query<{ row_image: Record<string, unknown> }>(
        `delete from realtime.deleted_rows where id = $1 returning row_image`, [change.old_spilled]);
      change.old = res.rows[0]?.row_image;
    }
    const table = this.opts.catalog().table(change.table);
    if (!table || change.schema !== 'public') return;
    const columns = [...table.columns.values()].map((c) => ({ name: c.name, type: c.udt }));
    const keyOnly = Object.fromEntries(table.primaryKey.map((k) => [k, change.key[k]]));
    const visible = new Map<string, Record<string, unknown> | null>();
    let readPolicy: ReadPolicy | null = null;
    for (const members of [...this.topics.values()]) {
      for (const j of [...members]) {
        if (!this.live(j.session)) continue;
        const candidates = j.bindings.filter(
          (b) => (b.table === '*' || b.table === change.table) && (b.event === '*' || b.event === change.type),
        );
        if (!candidates.length) continue;
        const caller = j.session.caller;
        const cacheKey = `${caller.role}:${caller.userId}`;
        if (!visible.has(cacheKey)) {
          if (change.type !== 'DELETE') {
            // The row as the subscriber reads it now; one deleted since is judged by the change's image.
            let row = await this.readAs(caller, table.name, table.primaryKey, change.key);
            if (!row && change.new && !(await this.exists(table.name, table.primaryKey, change.key))) {
              readPolicy ??= await this.readPolicy(table.name);
              row = (await this.couldRead(caller, readPolicy, change.new)) ? change.new : null;
            }
            visible.set(cacheKey, row);
          } else {
            readPolicy ??= await this.readPolicy(table.name);
            visible.set(cacheKey, change.old && (await this.couldRead(caller, readPolicy, change.old)) ? keyOnly : null);
          }
        }
        const seen = visible.get(cacheKey)!;
        if (!seen) continue;
        const ids = candidates.filter((b) => matches(b.parsed, seen)).map((b) => b.id);
        if (!ids.length) continue;
        j.session.push([j.joinRef, null, j.topic, 'postgres_changes', {
          ids,
          data: {
            schema: 'public',
            table: change.table,
            commit_timestamp: change.at,
            type: change.type,
            eventType: change.type,
            columns,
            record: change.type === 'DELETE' ? {} : seen,
            old_record: change.type === 'INSERT' ? {} : keyOnly,
            errors: null,
          },
        }]);
      }
    }
  }

  /** The select policies of a table, read from the catalogue (as the server, not as a subscriber). */
  private async readPolicy(table: string): Promise<ReadPolicy> {
    const rls = await this.opts.db.query<{ enabled: boolean }>(
      `select c.relrowsecurity as enabled from pg_class c join pg_namespace n on n.oid = c.relnamespace
       where n.nspname = 'public' and c.relname = $1`, [table]);
    const policies = await this.opts.db.query<{ permissive: string; roles: string[]; qual: string | null }>(
      `select permissive, roles::text[] as roles, qual from pg_policies
       where schemaname = 'public' and tablename = $1 and cmd in ('SELECT', 'ALL')`, [table]);
    return { table, rowSecurity: rls.rows[0]?.enabled ?? true, policies: policies.rows };
  }

  /**
   * Whether the caller could have read `row` of the policy's table: the table privilege, then the
   * permissive policies that apply to the caller's role (any of them) and the restrictive ones (all of
   * them), evaluated as the caller on the row image. A policy without a read condition grants nothing.
   */
  private async couldRead(caller: Caller, policy: ReadPolicy, row: Record<string, unknown>): Promise<boolean> {
    if (caller.role === 'service_role') return true;
    const applies = policy.policies.filter((p) => p.roles.includes('public') || p.roles.includes(caller.role));
    const condition = (p: { qual: string | null }) => (p.qual === null ? 'false' : `(${p.qual})`);
    const permissive = applies.filter((p) => p.permissive === 'PERMISSIVE').map(condition);
    const restrictive = applies.filter((p) => p.permissive !== 'PERMISSIVE').map(condition);
    const rowTest = policy.rowSecurity ? [`(${permissive.join(' or ') || 'false'})`, ...restrictive].join(' and ') : 'true';
    const ident = `"${policy.table.replace(/"/g, '""')}"`;
    try {
      const res = await asCaller(this.opts.db, caller, (tx) => tx.query<{ v: boolean }>(
        `select has_table_privilege($2, 'select') and ${rowTest} as v
         from jsonb_populate_record(null::public.${ident}, $1::jsonb) as ${ident}`,
        [JSON.stringify(row), `public.${ident}`]));
      return res.rows[0]?.v === true;
    } catch {
      return false;
    }
  }

  private async readAs(caller: Caller, table: string, pk: string[], key: Record<string, unknown>): Promise<Record<string, unknown> | null> {
    if (!pk.length) return null;
    const { where, values } = byKey(pk, key);
    const res = await asCaller(this.opts.db, caller, (tx) =>
      tx.query<{ r: Record<string, unknown> }>(`select to_jsonb(t) as r from public."${table.replace(/"/g, '""')}" t where ${where}`, values));
    return res.rows[0]?.r ?? null;
  }

  /** Whether the row of a key is still there (read as the server). */
  private async exists(table: string, pk: string[], key: Record<string, unknown>): Promise<boolean> {
    if (!pk.length) return true;
    const { where, values } = byKey(pk, key);
    const res = await this.opts.db.query(`select 1 from public."${table.replace(/"/g, '""')}" t where ${where}`, values);
    return res.rows.length > 0;
  }
}
