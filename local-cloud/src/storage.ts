import type { CloudSettings } from './config.js';
import { asCaller, type Caller, type Db } from './db.js';
import { knownMimeOf } from './docs/store.js';
import { signJwt, verifyJwt } from './jwt.js';

export interface StorageReply { status: number; body?: unknown; bytes?: Uint8Array; contentType?: string; headers?: Record<string, string> }

/** Types a browser shows without running anything of the file's own; everything else is a download. */
const INLINE_TYPE = /^(image\/(png|jpeg|gif|webp|avif|bmp|x-icon)|audio\/[\w.+-]+|video\/[\w.+-]+|application\/pdf|text\/plain)$/;
/** Types that run script or restyle when a browser opens them as a page. */
const ACTIVE_TYPE = /^(text\/(html|xml|javascript|css)|application\/(xhtml\+xml|xml|javascript|ecmascript)|image\/svg\+xml)$/;
/** Whatever is opened from storage runs in an opaque origin with nothing to load. */
const SANDBOX_CSP = "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'";

const baseType = (type: string) => type.split(';')[0].trim().toLowerCase();

/**
 * The type an object is stored with: the one of its name's file kind (a type given for a known kind
 * that disagrees is replaced; audio and video of one container agree), and for other names the given
 * type unless it is an active one.
 */
function storedType(key: string, given: string): string {
  const derived = knownMimeOf(key);
  const type = baseType(given);
  if (derived) {
    const [gTop, gSub] = type.split('/');
    const [dTop, dSub] = derived.split('/');
    const sameMedia = gSub === dSub && ['audio', 'video'].includes(gTop) && ['audio', 'video'].includes(dTop);
    return type === derived || sameMedia ? type : derived;
  }
  return !type.includes('/') || ACTIVE_TYPE.test(type) ? 'application/octet-stream' : type;
}

/**
 * Headers of an object served from storage: no sniffing, a download unless shown inline, and a sandbox.
 * PDFs go without the sandbox: the browser's viewer, which runs no script of the file in the page,
 * refuses to open in a sandboxed document.
 */
function servingHeaders(key: string, contentType: string): Record<string, string> {
  const name = key.slice(key.lastIndexOf('/') + 1);
  const type = baseType(contentType);
  return {
    'x-content-type-options': 'nosniff',
    ...(type === 'application/pdf' ? {} : { 'content-security-policy': SANDBOX_CSP }),
    'content-disposition': `${INLINE_TYPE.test(type) ? 'inline' : 'attachment'}; filename*=UTF-8''${encodeURIComponent(name)}`,
  };
}

const err = (status: number, error: string, message: string): StorageReply => ({
  status,
  body: { statusCode: String(status), error, message },
});

/** Object keys: relative, no empty, "." or ".." segment, no backslash or NUL. */
function validKey(key: string): boolean {
  if (!key || key.length > 1024 || /[\\\0]/.test(key)) return false;
  return key.split('/').every((seg) => seg !== '' && seg !== '.' && seg !== '..');
}

interface Upload { bytes: Uint8Array; contentType: string; cacheControl: string | null }

/** Buckets and objects; what a caller may read or write is decided by the objects' row-level policies. */
export class StorageApi {
  constructor(private db: Db, private settings: CloudSettings) {}

  async handle(method: string, path: string, params: URLSearchParams, request: Request, caller: Caller): Promise<StorageReply> {
    const segs = path.split('/').filter(Boolean).map(decodeURIComponent);
    if (segs[0] === 'bucket') {
      return this.listBuckets(caller);
    }
    if (segs[0] !== 'object') return err(404, 'not_found', 'Route not found');
    const [, first, ...rest] = segs;
    try {
      if (first === 'sign' && method === 'POST') return await this.sign(rest[0], rest.slice(1).join('/'), request, caller);
      if (first === 'sign' && method === 'GET') return await this.readSigned(rest[0], rest.slice(1).join('/'), params.get('token') ?? '');
      if (first === 'public' && method === 'GET') return await this.read(rest[0], rest.slice(1).join('/'), caller, true);
      if (first === 'authenticated' && method === 'GET') return await this.read(rest[0], rest.slice(1).join('/'), caller, false);
      if (first === 'list' && method === 'POST') return await this.list(rest[0], request, caller);
      const bucket = first;
      const key = rest.join('/');
      if (method === 'DELETE' && !key) return await this.remove(bucket, request, caller);
      if (method === 'GET') return await this.read(bucket, key, caller, false);
      if (method === 'POST' || method === 'PUT') {
        const upsert = method === 'PUT' || request.headers.get('x-upsert') === 'true';
        return await this.upload(bucket, key, request, caller, upsert, method === 'PUT');
      }
    } catch (e) {
      const code = (e as { code?: string }).code;
      if (code === '42501') return err(403, 'Unauthorized', 'new row violates row-level security policy');
      if (code === '23505') return err(409, 'Duplicate', 'The resource already exists');
      throw e;
    }
    return err(404, 'not_found', 'Route not found');
  }

  private async listBuckets(caller: Caller): Promise<StorageReply> {
    const rows = await asCaller(this.db, caller, (tx) => tx.query(`select id, name, public, created_at from storage.buckets order by id`));
    return { status: 200, body: rows.rows };
  }

  private async bucketExists(bucket: string): Promise<{ public: boolean } | null> {
    const res = await this.db.query<{ public: boolean }>(`select public from storage.buckets where id = $1`, [bucket]);
    return res.rows[0] ?? null;
  }

  private async readUpload(request: Request): Promise<Upload> {
    const type = request.headers.get('content-type') ?? 'application/octet-stream';
    if (type.startsWith('multipart/form-data')) {
      const form = await request.formData();
      let file: Blob | null = null;
      for (const [, v] of form) if (typeof v !== 'string' && !file) file = v;
      const bytes = new Uint8Array(file ? await file.arrayBuffer() : new ArrayBuffer(0));
      const cc = form.get('cacheControl');
      return { bytes, contentType: file?.type || 'application/octet-stream', cacheControl: typeof cc === 'string' ? cc : null };
    }
    return { bytes: new Uint8Array(await request.arrayBuffer()), contentType: type, cacheControl: request.headers.get('cache-control') };
  }

  private async upload(bucket: string, key: string, request: Request, caller: Caller, upsert: boolean, mustExist: boolean): Promise<StorageReply> {
    if (!caller.userId) return err(403, 'Unauthorized', 'You must be signed in to upload');
    if (!validKey(key)) return err(400, 'InvalidKey', `Invalid key: ${key}`);
    if (!(await this.bucketExists(bucket))) return err(404, 'Bucket not found', 'Bucket not found');
    const up = await this.readUpload(request);
    const values = [bucket, key, caller.userId, storedType(key, up.contentType), up.cacheControl, up.bytes];
    const row = await asCaller(this.db, caller, async (tx) => {
      if (mustExist) {
        const res = await tx.query<{ id: string }>(
          `update storage.objects set data = $6, content_type = $4, cache_control = $5, updated_at = now()
           where bucket_id = $1 and name = $2 and owner = $3 returning id`, values);
        return res.rows[0];
      }
      const conflict = upsert
        ? `on conflict (bucket_id, name) do update set data = excluded.data, content_type = excluded.content_type,
             cache_control = excluded.cache_control, updated_at = now()`
        : '';
      const res = await tx.query<{ id: string }>(
        `insert into storage.objects (bucket_id, name, owner, content_type, cache_control, data)
         values ($1, $2, $3, $4, $5, $6) ${conflict} returning id`, values);
      return res.rows[0];
    });
    if (!row) return err(404, 'not_found', 'Object not found');
    return { status: 200, body: { Id: row.id, Key: `${bucket}/${key}`, id: row.id, path: key, fullPath: `${bucket}/${key}` } };
  }

  private async fetchObject(bucket: string, key: string, caller: Caller | null): Promise<StorageReply> {
    const query = (q: { query: Db['query'] }) =>
      q.query<{ data: Uint8Array; content_type: string | null }>(`select data, content_type from storage.objects where bucket_id = $1 and name = $2`, [bucket, key]);
    const res = caller ? await asCaller(this.db, caller, query) : await query(this.db);
    const row = res.rows[0];
    if (!row) return err(404, 'not_found', 'Object not found');
    const contentType = row.content_type ?? 'application/octet-stream';
    return { status: 200, bytes: row.data, contentType, headers: servingHeaders(key, contentType) };
  }

  private async read(bucket: string, key: string, caller: Caller, publicRoute: boolean): Promise<StorageReply> {
    if (!validKey(key)) return err(400, 'InvalidKey', `Invalid key: ${key}`);
    const b = await this.bucketExists(bucket);
    if (!b) return err(404, 'Bucket not found', 'Bucket not found');
    if (publicRoute) return b.public ? this.fetchObject(bucket, key, null) : err(400, 'not_found', 'Bucket is not public');
    return this.fetchObject(bucket, key, caller);
  }

  /** A signed URL is a short-lived token naming one object, granted only to callers who may read it. */
  private async sign(bucket: string, key: string, request: Request, caller: Caller): Promise<StorageReply> {
    const body = (await request.json().catch(() => ({}))) as { expiresIn?: number };
    const expiresIn = Number(body.expiresIn);
    if (!Number.isFinite(expiresIn) || expiresIn <= 0) return err(400, 'InvalidRequest', 'expiresIn must be a positive number');
    const visible = await this.fetchObject(bucket, key, caller);
    if (visible.status !== 200) return visible;
    const now = Math.floor(Date.now() / 1000);
    const token = signJwt({ url: `${bucket}/${key}`, iat: now, exp: now + Math.floor(expiresIn) }, this.settings.jwtSecret);
    const encoded = key.split('/').map(encodeURIComponent).join('/');
    return { status: 200, body: { signedURL: `/object/sign/${encodeURIComponent(bucket)}/${encoded}?token=${token}` } };
  }

  private async readSigned(bucket: string, key: string, token: string): Promise<StorageReply> {
    const claims = verifyJwt(token, this.settings.jwtSecret);
    if (!claims) return err(400, 'InvalidJWT', 'jwt expired or invalid signature');
    if (claims.url !== `${bucket}/${key}`) return err(400, 'InvalidSignature', 'The url does not match the signature');
    return this.fetchObject(bucket, key, null);
  }

  private async list(bucket: string, request: Request, caller: Caller): Promise<StorageReply> {
    const body = (await request.json().catch(() => ({}))) as { prefix?: string; limit?: number; offset?: number };
    const prefix = (body.prefix ?? '').replace(/\/?$/, body.prefix ? '/' : '');
    const res = await asCaller(this.db, caller, (tx) =>
      tx.query<{ name: string; id: string; updated_at: string; created_at: string; content_type: string | null; size: number }>(
        `select substr(name, length($2) + 1) as name, id, updated_at, created_at, content_type, length(data) as size
         from storage.objects where bucket_id = $1 and starts_with(name, $2) order by name limit $3 offset $4`,
        [bucket, prefix, Math.min(body.limit ?? 100, 1000), body.offset ?? 0]));
    return {
      status: 200,
      body: res.rows.map((r) => ({ name: r.name, id: r.id, updated_at: r.updated_at, created_at: r.created_at, metadata: { size: r.size, mimetype: r.content_type } })),
    };
  }

  private async remove(bucket: string, request: Request, caller: Caller): Promise<StorageReply> {
    const body = (await request.json().catch(() => ({}))) as { prefixes?: string[] };
    const names = (body.prefixes ?? []).filter((p) => typeof p === 'string');
    const res = await asCaller(this.db, caller, (tx) =>
      tx.query<{ name: string; id: string }>(`delete from storage.objects where bucket_id = $1 and name = any($2::text[]) returning name, id`, [bucket, names]));
    return { status: 200, body: res.rows.map((r) => ({ name: r.name, id: r.id, bucket_id: bucket })) };
  }
}
