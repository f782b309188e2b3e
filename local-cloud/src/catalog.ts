import type { Db } from './db.js';

export interface Column { name: string; type: string; udt: string }
export interface ForeignKey { name: string; table: string; columns: string[]; refTable: string; refColumns: string[] }
export interface Table { name: string; columns: Map<string, Column>; primaryKey: string[] }
export interface RpcFunction { name: string; args: string[]; returnsSet: boolean; returnsRow: boolean; returnsVoid: boolean }

/**
 * What the REST layer may name: tables, columns, keys and functions of the public schema.
 * Identifiers from requests reach SQL only after they are found here.
 */
export class Catalog {
  constructor(
    readonly tables: Map<string, Table>,
    readonly foreignKeys: ForeignKey[],
    readonly functions: Map<string, RpcFunction>,
  ) {}

  static async load(db: Db): Promise<Catalog> {
    const cols = await db.query<{ table: string; column: string; type: string; udt: string }>(`
      select c.relname as table, a.attname as column, format_type(a.atttypid, a.atttypmod) as type, t.typname as udt
      from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace
      join pg_type t on t.oid = a.atttypid
      where n.nspname = 'public' and c.relkind in ('r', 'v', 'p') and a.attnum > 0 and not a.attisdropped
      order by c.relname, a.attnum`);
    const tables = new Map<string, Table>();
    for (const r of cols.rows) {
      let t = tables.get(r.table);
      if (!t) tables.set(r.table, (t = { name: r.table, columns: new Map(), primaryKey: [] }));
      t.columns.set(r.column, { name: r.column, type: r.type, udt: r.udt });
    }
    const cons = await db.query<{ name: string; kind: string; table: string; columns: string[]; ref_table: string | null; ref_columns: string[] | null }>(`
      select con.conname as name, con.contype as kind, c.relname as table,
        array(select a.attname::text from unnest(con.conkey) with ordinality k(n, i) join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n order by k.i) as columns,
        rc.relname as ref_table,
        array(select a.attname::text from unnest(con.confkey) with ordinality k(n, i) join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n order by k.i) as ref_columns
      from pg_constraint con join pg_class c on c.oid = con.conrelid join pg_namespace n on n.oid = c.relnamespace
      left join pg_class rc on rc.oid = con.confrelid left join pg_namespace rn on rn.oid = rc.relnamespace
      where n.nspname = 'public' and con.contype in ('p', 'f') and (con.contype = 'p' or rn.nspname = 'public')`);
    const foreignKeys: ForeignKey[] = [];
    for (const r of cons.rows) {
      if (r.kind === 'p') {
        const t = tables.get(r.table);
        if (t) t.primaryKey = r.columns;
      } else {
        foreignKeys.push({ name: r.name, table: r.table, columns: r.columns, refTable: r.ref_table!, refColumns: r.ref_columns! });
      }
    }
    const fns = await db.query<{ name: string; args: string[] | null; retset: boolean; composite: boolean; void: boolean }>(`
      select p.proname as name, p.proretset as retset,
        (t.typtype = 'c' or t.typname = 'record') as composite, t.typname = 'void' as void,
        array(select u.n from unnest(p.proargnames, coalesce(p.proargmodes::text[], array_fill('i'::text, array[p.pronargs::int]))) u(n, m)
              where m in ('i', 'b', 'v') and u.n <> '') as args
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype
      where n.nspname = 'public' and p.prokind = 'f' and t.typname <> 'trigger'`);
    const functions = new Map<string, RpcFunction>();
    for (const r of fns.rows) {
      functions.set(r.name, { name: r.name, args: r.args ?? [], returnsSet: r.retset, returnsRow: r.composite, returnsVoid: r.void });
    }
    return new Catalog(tables, foreignKeys, functions);
  }

  table(name: string): Table | undefined {
    return this.tables.get(name);
  }
}
