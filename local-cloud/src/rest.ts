import type { Catalog, ForeignKey, Table } from './catalog.js';
import { asCaller, type Caller, type Db } from './db.js';

/** An error answered in the REST layer's JSON shape. */
export class RestError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: unknown = null,
    readonly hint: string | null = null,
  ) {
    super(message);
  }
  body() {
    return { code: this.code, details: this.details, hint: this.hint, message: this.message };
  }
}

/** Maps a database error to the status the REST layer answers it with. */
export function fromDbError(err: unknown, caller: Caller): RestError {
  if (err instanceof RestError) return err;
  const e = err as { code?: string; message?: string; detail?: string; hint?: string };
  const code = e.code ?? 'XX000';
  let status = 400;
  if (code === '42501') status = caller.role === 'anon' ? 401 : 403;
  else if (code === '23505' || code === '23503') status = 409;
  else if (code === '42P01' || code === '42883') status = 404;
  else if (code === 'P0001') status = 400;
  else if (!/^(22|23|42|P0)/.test(code)) status = 500;
  return new RestError(status, code, e.message ?? 'database error', e.detail ?? null, e.hint ?? null);
}

// ---------------------------------------------------------------------------
// Parsing

type SelectItem =
  | { kind: 'star' }
  | { kind: 'col'; name: string; alias: string; cast: string | null }
  | { kind: 'embed'; name: string; alias: string; hint: string | null; inner: boolean; items: SelectItem[] };

/** Splits on `sep` at depth 0, keeping double-quoted parts together. */
function splitTop(text: string, sep = ','): string[] {
  const out: string[] = [];
  let depth = 0;
  let quoted = false;
  let cur = '';
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '\\' && quoted && i + 1 < text.length) {
      cur += ch + text[++i];
      continue;
    }
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === '(') depth++;
    else if (!quoted && ch === ')') depth--;
    if (ch === sep && depth === 0 && !quoted) {
      out.push(cur);
      cur = '';
    } else cur += ch;
  }
  out.push(cur);
  return out;
}

function unquote(v: string): string {
  const t = v.trim();
  if (t.length >= 2 && t.startsWith('"') && t.endsWith('"')) return t.slice(1, -1).replace(/\\(.)/g, '$1');
  return t;
}

export function parseSelect(text: string): SelectItem[] {
  const items: SelectItem[] = [];
  for (const raw of splitTop(text.replace(/\s+(?=(?:[^"]*"[^"]*")*[^"]*$)/g, ''))) {
    if (!raw) continue;
    let rest = raw;
    let alias: string | null = null;
    const m = /^([A-Za-z_][\w]*):(?!:)/.exec(rest);
    if (m) {
      alias = m[1];
      rest = rest.slice(m[0].length);
    }
    if (rest === '*') {
      items.push({ kind: 'star' });
      continue;
    }
    const open = rest.indexOf('(');
    if (open > 0 && rest.endsWith(')')) {
      const [name, ...hints] = rest.slice(0, open).split('!');
      let inner = false;
      let hint: string | null = null;
      for (const h of hints) {
        if (h === 'inner') inner = true;
        else if (h === 'left') inner = false;
        else hint = h;
      }
      items.push({ kind: 'embed', name, alias: alias ?? name, hint, inner, items: parseSelect(rest.slice(open + 1, -1)) });
      continue;
    }
    const [name, cast] = rest.split('::');
    items.push({ kind: 'col', name, alias: alias ?? name, cast: cast ?? null });
  }
  return items;
}

type Cond =
  | { kind: 'op'; column: string; op: string; value: string; negate: boolean }
  | { kind: 'logic'; op: 'and' | 'or'; conds: Cond[]; negate: boolean };

/** Filter values longer than this are refused before they reach the database. */
export const MAX_FILTER_CHARS = 64 * 1024;
/** Deepest bracket nesting (arrays, ranges, JSON, logic trees) a filter value may have. */
export const MAX_FILTER_DEPTH = 32;

/**
 * Refuses a query value that is too long or nested too deeply: the database parses nested array
 * and JSON literals recursively, and a deep enough one fails the statement in a way that is no
 * business of a request to reach.
 */
function checkBounds(key: string, value: string): void {
  if (value.length > MAX_FILTER_CHARS) {
    throw new RestError(400, 'PGRST100', `"filter value too long (${key})" (at most ${MAX_FILTER_CHARS} characters)`);
  }
  let depth = 0;
  for (const ch of value) {
    if (ch === '[' || ch === '{' || ch === '(') {
      if (++depth > MAX_FILTER_DEPTH) {
        throw new RestError(400, 'PGRST100', `"filter value nested too deeply (${key})" (at most ${MAX_FILTER_DEPTH} levels)`);
      }
    } else if (ch === ']' || ch === '}' || ch === ')') depth = Math.max(0, depth - 1);
  }
}

function parseCond(column: string, expr: string): Cond {
  let negate = false;
  let rest = expr;
  if (rest.startsWith('not.')) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  if (dot < 0) throw new RestError(400, 'PGRST100', `"failed to parse filter (${expr})" (line 1, column 1)`);
  return { kind: 'op', column, op: rest.slice(0, dot), value: rest.slice(dot + 1), negate };
}

/** Parses the inside of `or=(...)` / `and=(...)`. */
function parseLogic(op: 'and' | 'or', body: string, negate: boolean): Cond {
  const text = body.trim();
  if (!text.startsWith('(') || !text.endsWith(')')) {
    throw new RestError(400, 'PGRST100', `"failed to parse logic tree (${body})" (line 1, column 1)`);
  }
  const conds: Cond[] = [];
  for (const part of splitTop(text.slice(1, -1))) {
    const lm = /^(not\.)?(and|or)(\(.*\))$/s.exec(part);
    if (lm) {
      conds.push(parseLogic(lm[2] as 'and' | 'or', lm[3], !!lm[1]));
      continue;
    }
    const dot = part.indexOf('.');
    if (dot < 0) throw new RestError(400, 'PGRST100', `"failed to parse logic tree (${body})" (line 1, column 1)`);
    conds.push(parseCond(part.slice(0, dot), part.slice(dot + 1)));
  }
  return { kind: 'logic', op, conds, negate };
}

interface OrderTerm { column: string; desc: boolean; nulls: 'first' | 'last' | null }

function parseOrder(text: string): OrderTerm[] {
  return splitTop(text).filter(Boolean).map((term) => {
    const [column, ...mods] = term.split('.');
    const t: OrderTerm = { column, desc: false, nulls: null };
    for (const m of mods) {
      if (m === 'desc') t.desc = true;
      else if (m === 'asc') t.desc = false;
      else if (m === 'nullsfirst') t.nulls = 'first';
      else if (m === 'nullslast') t.nulls = 'last';
      else throw new RestError(400, 'PGRST100', `"failed to parse order (${text})" (line 1, column 1)`);
    }
    return t;
  });
}

/** Per embedding path (empty for the top level): the filters, order and limits aimed at it. */
interface Scope { conds: Cond[]; order: OrderTerm[]; limit: number | null; offset: number | null }

const WINDOW_KEYS = new Set(['order', 'limit', 'offset']);

function parseScopes(params: URLSearchParams): Map<string, Scope> {
  const scopes = new Map<string, Scope>();
  const scope = (path: string) => {
    let s = scopes.get(path);
    if (!s) scopes.set(path, (s = { conds: [], order: [], limit: null, offset: null }));
    return s;
  };
  scope('');
  for (const [key, value] of params) {
    if (key === 'select' || key === 'on_conflict' || key === 'columns' || key === 'apikey') continue;
    const parts = key.split('.');
    const last = parts[parts.length - 1];
    const notLogic = parts.length >= 2 && parts[parts.length - 2] === 'not' && (last === 'or' || last === 'and');
    const path = parts.slice(0, parts.length - (notLogic ? 2 : 1)).join('.');
    if (last === 'or' || last === 'and') {
      scope(path).conds.push(parseLogic(last, value, notLogic));
    } else if (WINDOW_KEYS.has(last)) {
      const s = scope(path);
      if (last === 'order') s.order.push(...parseOrder(value));
      else if (last === 'limit' || last === 'offset') {
        const n = Number(value);
        if (!Number.isInteger(n) || n < 0) throw new RestError(400, 'PGRST100', `"failed to parse ${last} (${value})"`);
        s[last] = n;
      }
    } else {
      scope(path).conds.push(parseCond(last, value));
    }
  }
  return scopes;
}

// ---------------------------------------------------------------------------
// SQL building: identifiers come only from the catalogue, values only as parameters.

const quoteIdent = (name: string) => `"${name.replace(/"/g, '""')}"`;
const CASTS = new Set(['text', 'int', 'integer', 'bigint', 'numeric', 'float', 'double precision', 'boolean', 'json', 'jsonb', 'date', 'uuid']);

class Sql {
  params: unknown[] = [];
  private aliases = 0;
  constructor(readonly catalog: Catalog) {}
  bind(value: unknown): string {
    this.params.push(value);
    return `$${this.params.length}`;
  }
  alias(): string {
    return `t${this.aliases++}`;
  }
  table(name: string): Table {
    const t = this.catalog.table(name);
    if (!t) {
      throw new RestError(404, 'PGRST205', `Could not find the table 'public.${name}' in the schema cache`, null, null);
    }
    return t;
  }
  column(table: Table, name: string): string {
    if (!table.columns.has(name)) {
      throw new RestError(400, '42703', `column ${table.name}.${name} does not exist`);
    }
    return quoteIdent(name);
  }
}

interface Relation { fk: ForeignKey; toOne: boolean; target: Table }

function resolveRelation(sql: Sql, parent: Table, name: string, hint: string | null): Relation {
  const fks = sql.catalog.foreignKeys;
  const candidates: Relation[] = [];
  const target = sql.catalog.table(name);
  for (const fk of fks) {
    // Many-to-one: the parent holds the key (the embed may also be named by the key's column).
    if (fk.table === parent.name && (fk.refTable === name || (fk.columns.length === 1 && fk.columns[0] === name))) {
      candidates.push({ fk, toOne: true, target: sql.table(fk.refTable) });
    }
    // One-to-many: the embedded table holds the key.
    if (target && fk.table === name && fk.refTable === parent.name) {
      candidates.push({ fk, toOne: false, target });
    }
  }
  const chosen = hint
    ? candidates.filter((c) => c.fk.name === hint || c.fk.columns.includes(hint) || c.fk.refColumns.includes(hint))
    : candidates;
  if (chosen.length === 1) return chosen[0];
  if (chosen.length === 0) {
    if (!target && !candidates.length) {
      throw new RestError(400, 'PGRST200', `Could not find a relationship between '${parent.name}' and '${name}' in the schema cache`,
        `Searched for a foreign key relationship between '${parent.name}' and '${name}' in the schema 'public', but no matches were found.`);
    }
    throw new RestError(400, 'PGRST200', `Could not find a relationship between '${parent.name}' and '${name}' in the schema cache`);
  }
  throw new RestError(300, 'PGRST201', `Could not embed because more than one relationship was found for '${parent.name}' and '${name}'`,
    chosen.map((c) => ({ relationship: c.fk.name, cardinality: c.toOne ? 'many-to-one' : 'one-to-many' })),
    `Try changing '${name}' to one of the following: ${chosen.map((c) => `'${name}!${c.fk.name}'`).join(', ')}.`);
}

function joinCondition(rel: Relation, parentAlias: string, childAlias: string): string {
  return rel.fk.columns
    .map((col, i) => {
      const ref = rel.fk.refColumns[i];
      return rel.toOne
        ? `${childAlias}.${quoteIdent(ref)} = ${parentAlias}.${quoteIdent(col)}`
        : `${childAlias}.${quoteIdent(col)} = ${parentAlias}.${quoteIdent(ref)}`;
    })
    .join(' and ');
}

function likePattern(value: string): string {
  return value.replace(/\*/g, '%');
}

function condSql(sql: Sql, table: Table, alias: string, cond: Cond): string {
  if (cond.kind === 'logic') {
    const inner = cond.conds.map((c) => condSql(sql, table, alias, c)).join(` ${cond.op} `) || (cond.op === 'and' ? 'true' : 'false');
    return `${cond.negate ? 'not ' : ''}(${inner})`;
  }
  const col = `${alias}.${sql.column(table, cond.column)}`;
  const type = table.columns.get(cond.column)!.type;
  const typed = (v: unknown) => `${sql.bind(v)}::${type}`;
  let expr: string;
  switch (cond.op) {
    case 'eq': expr = `${col} = ${typed(cond.value)}`; break;
    case 'neq': expr = `${col} <> ${typed(cond.value)}`; break;
    case 'gt': expr = `${col} > ${typed(cond.value)}`; break;
    case 'gte': expr = `${col} >= ${typed(cond.value)}`; break;
    case 'lt': expr = `${col} < ${typed(cond.value)}`; break;
    case 'lte': expr = `${col} <= ${typed(cond.value)}`; break;
    case 'like': expr = `${col}::text like ${sql.bind(likePattern(cond.value))}`; break;
    case 'ilike': expr = `${col}::text ilike ${sql.bind(likePattern(cond.value))}`; break;
    case 'match': expr = `${col}::text ~ ${sql.bind(cond.value)}`; break;
    case 'imatch': expr = `${col}::text ~* ${sql.bind(cond.value)}`; break;
    case 'cs': expr = `${col} @> ${typed(cond.value)}`; break;
    case 'cd': expr = `${col} <@ ${typed(cond.value)}`; break;
    case 'ov': expr = `${col} && ${typed(cond.value)}`; break;
    case 'fts': case 'plfts': case 'phfts': case 'wfts': {
      const fn = { fts: 'to_tsquery', plfts: 'plainto_tsquery', phfts: 'phraseto_tsquery', wfts: 'websearch_to_tsquery' }[cond.op];
      expr = `to_tsvector(${col}::text) @@ ${fn}(${sql.bind(cond.value)})`;
      break;
    }
    case 'in': {
      const body = cond.value.trim();
      if (!body.startsWith('(') || !body.endsWith(')')) {
        throw new RestError(400, 'PGRST100', `"failed to parse filter (in.${cond.value})" (line 1, column 1)`);
      }
      const values = body === '()' ? [] : splitTop(body.slice(1, -1)).map(unquote);
      expr = values.length ? `${col} in (${values.map(typed).join(', ')})` : 'false';
      break;
    }
    case 'is': {
      const v = cond.value.toLowerCase();
      const map: Record<string, string> = { null: 'is null', not_null: 'is not null', true: 'is true', false: 'is false', unknown: 'is unknown' };
      if (!map[v]) throw new RestError(400, 'PGRST100', `"failed to parse filter (is.${cond.value})" (line 1, column 1)`);
      expr = `${col} ${map[v]}`;
      break;
    }
    default:
      throw new RestError(400, 'PGRST100', `"failed to parse filter (${cond.op}.${cond.value})" (line 1, column 1)`);
  }
  return cond.negate ? `not (${expr})` : expr;
}

function orderSql(sql: Sql, table: Table, alias: string, order: OrderTerm[]): string {
  if (!order.length) return '';
  return ' order by ' + order
    .map((o) => `${alias}.${sql.column(table, o.column)} ${o.desc ? 'desc' : 'asc'}${o.nulls ? ` nulls ${o.nulls}` : ''}`)
    .join(', ');
}

function whereOf(parts: string[]): string {
  return parts.length ? ` where ${parts.join(' and ')}` : '';
}

/** Conditions of one scope, plus the `exists` tests of its inner embeds. */
function scopeConditions(sql: Sql, table: Table, alias: string, items: SelectItem[], scopes: Map<string, Scope>, path: string): string[] {
  const scope = scopes.get(path);
  const parts = (scope?.conds ?? []).map((c) => condSql(sql, table, alias, c));
  for (const item of items) {
    if (item.kind !== 'embed' || !item.inner) continue;
    const rel = resolveRelation(sql, table, item.name, item.hint);
    const child = sql.alias();
    const childPath = path ? `${path}.${item.alias}` : item.alias;
    const inner = [joinCondition(rel, alias, child), ...scopeConditions(sql, rel.target, child, item.items, scopes, childPath)];
    parts.push(`exists (select 1 from public.${quoteIdent(rel.target.name)} ${child}${whereOf(inner)})`);
  }
  return parts;
}

/** The JSON value of one row of `table` (alias `alias`) with the selected columns and embeds. */
function rowJson(sql: Sql, table: Table, alias: string, items: SelectItem[], scopes: Map<string, Scope>, path: string): string {
  const pairs: string[] = [];
  let star = false;
  for (const item of items) {
    if (item.kind === 'star') {
      star = true;
    } else if (item.kind === 'col') {
      let expr = `${alias}.${sql.column(table, item.name)}`;
      if (item.cast) {
        if (!CASTS.has(item.cast)) throw new RestError(400, 'PGRST100', `"unsupported cast (${item.cast})"`);
        expr = `${expr}::${item.cast}`;
      }
      pairs.push(`${sql.bind(item.alias)}::text, ${expr}`);
    } else {
      pairs.push(`${sql.bind(item.alias)}::text, ${embedJson(sql, table, alias, item, scopes, path)}`);
    }
  }
  if (!items.length) star = true;
  if (star && !pairs.length) return `to_jsonb(${alias})`;
  if (star) return `(to_jsonb(${alias}) || jsonb_build_object(${pairs.join(', ')}))`;
  return `json_build_object(${pairs.join(', ')})`;
}

function embedJson(sql: Sql, parent: Table, parentAlias: string, item: Extract<SelectItem, { kind: 'embed' }>, scopes: Map<string, Scope>, path: string): string {
  const rel = resolveRelation(sql, parent, item.name, item.hint);
  const child = sql.alias();
  const childPath = path ? `${path}.${item.alias}` : item.alias;
  const scope = scopes.get(childPath);
  const where = whereOf([joinCondition(rel, parentAlias, child), ...scopeConditions(sql, rel.target, child, item.items, scopes, childPath)]);
  const value = rowJson(sql, rel.target, child, item.items, scopes, childPath);
  const from = `from public.${quoteIdent(rel.target.name)} ${child}${where}`;
  if (rel.toOne) return `(select ${value} ${from} limit 1)`;
  const order = orderSql(sql, rel.target, child, scope?.order ?? []);
  const window = `${scope?.limit != null ? ` limit ${scope.limit}` : ''}${scope?.offset != null ? ` offset ${scope.offset}` : ''}`;
  const sub = sql.alias();
  return `coalesce((select json_agg(${sub}.v) from (select ${value} as v ${from}${order}${window}) ${sub}), '[]'::json)`;
}

// ---------------------------------------------------------------------------
// Requests

export interface RestRequest {
  method: string;
  path: string; // after /rest/v1/
  params: URLSearchParams;
  headers: Headers;
  body: unknown;
}

export interface RestResponse {
  status: number;
  body: unknown; // undefined: no body
  /** The body already written as JSON text (sent as it is, in place of `body`). */
  bodyJson?: string;
  headers?: Record<string, string>;
}

interface Prefer { returnRep: boolean; count: boolean; resolution: 'merge' | 'ignore' | null }

function parsePrefer(headers: Headers): Prefer {
  const text = headers.get('prefer') ?? '';
  const has = (s: string) => text.split(/[,\s]+/).includes(s);
  return {
    returnRep: has('return=representation'),
    count: has('count=exact') || has('count=planned') || has('count=estimated'),
    resolution: has('resolution=merge-duplicates') ? 'merge' : has('resolution=ignore-duplicates') ? 'ignore' : null,
  };
}

function wantsObject(headers: Headers): boolean {
  return (headers.get('accept') ?? '').includes('application/vnd.pgrst.object+json');
}

function singleCheck(rows: unknown[]): unknown {
  if (rows.length !== 1) {
    throw new RestError(406, 'PGRST116', 'Cannot coerce the result to a single JSON object', `The result contains ${rows.length} rows`);
  }
  return rows[0];
}

export class RestApi {
  constructor(private db: Db, private catalog: () => Catalog) {}

  async handle(req: RestRequest, caller: Caller): Promise<RestResponse> {
    try {
      return await asCaller(this.db, caller, (tx) => this.route(tx, req));
    } catch (err) {
      const e = fromDbError(err, caller);
      return { status: e.status, body: e.body() };
    }
  }

  private async route(tx: { query: Db['query'] }, req: RestRequest): Promise<RestResponse> {
    for (const [key, value] of req.params) checkBounds(key, value);
    const segments = req.path.split('/').filter(Boolean).map(decodeURIComponent);
    if (segments[0] === 'rpc' && segments.length === 2) return this.rpc(tx, segments[1], req);
    if (segments.length !== 1) throw new RestError(404, 'PGRST125', `Invalid path specified in request URL`);
    const sql = new Sql(this.catalog());
    const table = sql.table(segments[0]);
    switch (req.method) {
      case 'GET': case 'HEAD': return this.read(tx, sql, table, req);
      case 'POST': return this.insert(tx, sql, table, req);
      case 'PATCH': return this.update(tx, sql, table, req);
      case 'DELETE': return this.remove(tx, sql, table, req);
      default: throw new RestError(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
    }
  }

  private async read(tx: { query: Db['query'] }, sql: Sql, table: Table, req: RestRequest): Promise<RestResponse> {
    const items = parseSelect(req.params.get('select') ?? '*');
    const scopes = parseScopes(req.params);
    const top = scopes.get('')!;
    const alias = sql.alias();
    const value = rowJson(sql, table, alias, items, scopes, '');
    const where = whereOf(scopeConditions(sql, table, alias, items, scopes, ''));
    const window = `${top.limit != null ? ` limit ${top.limit}` : ''}${top.offset != null ? ` offset ${top.offset}` : ''}`;
    const text = `select ${value} as v from public.${quoteIdent(table.name)} ${alias}${where}${orderSql(sql, table, alias, top.order)}${window}`;
    const prefer = parsePrefer(req.headers);
    const single = wantsObject(req.headers);
    let rows: unknown[] = [];
    let count: number;
    let bodyJson: string | undefined;
    if (req.method === 'HEAD' || single) {
      rows = (await tx.query<{ v: unknown }>(text, sql.params)).rows.map((r) => r.v);
      count = rows.length;
    } else {
      // A list goes out as the database writes it: one text value, never parsed here only to be
      // written again (for thousands of rows that cost more than the query itself).
      const res = await tx.query<{ body: string; n: number }>(
        `select coalesce(json_agg(_r.v), '[]')::text as body, count(*)::int as n from (${text}) _r`, sql.params);
      bodyJson = res.rows[0].body;
      count = res.rows[0].n;
    }
    let total = '*';
    if (prefer.count) {
      const countSql = new Sql(this.catalog());
      const ca = countSql.alias();
      const cw = whereOf(scopeConditions(countSql, table, ca, items, scopes, ''));
      const c = await tx.query<{ n: number }>(`select count(*)::int as n from public.${quoteIdent(table.name)} ${ca}${cw}`, countSql.params);
      total = String(c.rows[0].n);
    }
    const start = top.offset ?? 0;
    const range = count ? `${start}-${start + count - 1}/${total}` : `*/${total}`;
    const headers = { 'content-range': range };
    if (req.method === 'HEAD') return { status: 200, body: undefined, headers };
    if (bodyJson !== undefined) return { status: 200, body: undefined, bodyJson, headers };
    return { status: 200, body: singleCheck(rows), headers };
  }

  /** Answers written rows as the request's `select` and `Prefer` ask. */
  private async represent(tx: { query: Db['query'] }, sql: Sql, table: Table, req: RestRequest, write: string, status: number): Promise<RestResponse> {
    const prefer = parsePrefer(req.headers);
    const single = wantsObject(req.headers);
    if (!prefer.returnRep && !single) {
      const res = await tx.query(write, sql.params);
      const n = res.affectedRows ?? 0;
      return { status: status === 201 ? 201 : 204, body: undefined, headers: { 'content-range': `*/${n}` } };
    }
    const items = parseSelect(req.params.get('select') ?? '*');
    const alias = sql.alias();
    const value = rowJson(sql, table, alias, items, new Map(), '');
    const rows = (await tx.query<{ v: unknown }>(`with _w as (${write}) select ${value} as v from _w ${alias}`, sql.params)).rows.map((r) => r.v);
    if (!prefer.returnRep) {
      singleCheck(rows);
      return { status: status === 201 ? 201 : 204, body: undefined };
    }
    return { status, body: single ? singleCheck(rows) : rows };
  }

  private columnsOf(table: Table, rows: Record<string, unknown>[], req: RestRequest): string[] {
    const listed = req.params.get('columns');
    const names = listed ? listed.split(',').map((c) => unquote(c)) : [...new Set(rows.flatMap((r) => Object.keys(r)))];
    for (const n of names) {
      if (!table.columns.has(n)) {
        throw new RestError(400, 'PGRST204', `Could not find the '${n}' column of '${table.name}' in the schema cache`);
      }
    }
    return names;
  }

  private async insert(tx: { query: Db['query'] }, sql: Sql, table: Table, req: RestRequest): Promise<RestResponse> {
    const rows = (Array.isArray(req.body) ? req.body : [req.body]) as Record<string, unknown>[];
    if (!rows.every((r) => r && typeof r === 'object' && !Array.isArray(r))) {
      throw new RestError(400, 'PGRST102', 'All object keys must match');
    }
    const cols = this.columnsOf(table, rows, req);
    const prefer = parsePrefer(req.headers);
    const t = `public.${quoteIdent(table.name)}`;
    const colList = cols.map(quoteIdent).join(', ');
    let write: string;
    if (!cols.length) {
      write = `insert into ${t} default values`;
    } else {
      write = `insert into ${t} (${colList}) select ${colList} from json_populate_recordset(null::${t}, ${sql.bind(JSON.stringify(rows))}::json)`;
    }
    if (prefer.resolution) {
      const target = req.params.get('on_conflict')?.split(',').map((c) => unquote(c)) ?? table.primaryKey;
      for (const c of target) sql.column(table, c);
      if (!target.length) throw new RestError(400, 'PGRST100', 'on_conflict needs a unique key');
      const updates = cols.filter((c) => !target.includes(c));
      write += ` on conflict (${target.map(quoteIdent).join(', ')}) ` +
        (prefer.resolution === 'ignore' || !updates.length
          ? 'do nothing'
          : `do update set ${updates.map((c) => `${quoteIdent(c)} = excluded.${quoteIdent(c)}`).join(', ')}`);
    }
    return this.represent(tx, sql, table, req, `${write} returning *`, 201);
  }

  private async update(tx: { query: Db['query'] }, sql: Sql, table: Table, req: RestRequest): Promise<RestResponse> {
    const body = req.body as Record<string, unknown>;
    if (!body || typeof body !== 'object' || Array.isArray(body)) throw new RestError(400, 'PGRST102', 'Empty or invalid json');
    const cols = this.columnsOf(table, [body], req);
    const scopes = parseScopes(req.params);
    const alias = 'u';
    const t = `public.${quoteIdent(table.name)}`;
    if (!cols.length) return { status: 204, body: undefined };
    const src = sql.bind(JSON.stringify(body));
    const where = whereOf(scopeConditions(sql, table, alias, [], scopes, ''));
    const write = `update ${t} ${alias} set ${cols.map((c) => `${quoteIdent(c)} = _j.${quoteIdent(c)}`).join(', ')} ` +
      `from json_populate_record(null::${t}, ${src}::json) _j${where} returning ${alias}.*`;
    return this.represent(tx, sql, table, req, write, 200);
  }

  private async remove(tx: { query: Db['query'] }, sql: Sql, table: Table, req: RestRequest): Promise<RestResponse> {
    const scopes = parseScopes(req.params);
    const alias = 'd';
    const where = whereOf(scopeConditions(sql, table, alias, [], scopes, ''));
    return this.represent(tx, sql, table, req, `delete from public.${quoteIdent(table.name)} ${alias}${where} returning ${alias}.*`, 200);
  }

  private async rpc(tx: { query: Db['query'] }, name: string, req: RestRequest): Promise<RestResponse> {
    const fn = this.catalog().functions.get(name);
    if (!fn) {
      throw new RestError(404, 'PGRST202', `Could not find the function public.${name} without parameters in the schema cache`);
    }
    const sql = new Sql(this.catalog());
    const args = (req.method === 'GET' ? Object.fromEntries(req.params) : (req.body ?? {})) as Record<string, unknown>;
    const named: string[] = [];
    for (const [k, v] of Object.entries(args)) {
      if (typeof v === 'string' && req.method !== 'GET') checkBounds(k, v);
      if (!fn.args.includes(k)) {
        throw new RestError(404, 'PGRST202', `Could not find the function public.${name}(${Object.keys(args).join(', ')}) in the schema cache`);
      }
      // The driver encodes each value for the argument's type (arrays, JSON, scalars).
      named.push(`${quoteIdent(k)} => ${sql.bind(v)}`);
    }
    const call = `public.${quoteIdent(name)}(${named.join(', ')})`;
    if (fn.returnsVoid) {
      await tx.query(`select ${call}`, sql.params);
      return { status: 204, body: undefined };
    }
    const text = fn.returnsSet
      ? `select coalesce(json_agg(to_json(_f)), '[]'::json) as v from ${call} _f`
      : `select to_json(_f) as v from ${call} _f`;
    const res = await tx.query<{ v: unknown }>(text, sql.params);
    let value: unknown = res.rows[0]?.v ?? null;
    if (fn.returnsSet && Array.isArray(value)) {
      const limit = req.params.get('limit');
      if (limit && req.method !== 'GET') value = value.slice(0, Number(limit));
      if (wantsObject(req.headers)) value = singleCheck(value as unknown[]);
    }
    return { status: 200, body: value };
  }
}
