import { randomBytes } from 'node:crypto';

/** Settings of the local cloud; every value has a default meant for local use only. */
export interface CloudSettings {
  /** HS256 secret of access tokens and signed storage URLs. */
  jwtSecret: string;
  /** The publishable client key the app is built with. */
  publishableKey: string;
  /** Public origin the cloud answers under (used in token issuers and signed URLs). */
  publicUrl: string;
  /** Access-token lifetime in seconds. */
  accessTokenTtl: number;
  /**
   * Redirect targets the auth endpoints accept: `scheme://host[:port]/path-prefix`, where a port of `*`
   * stands for any port. An address matches when its scheme, host and port are the same and its path
   * starts with the prefix; addresses with user information never match.
   */
  redirectAllowList: string[];
  /** Largest request body (and realtime frame) in bytes the server reads; larger ones get 413. */
  maxBodyBytes: number;
  /** Origins answered with CORS headers (besides any loopback http origin). */
  corsOrigins: string[];
  /** API key named in the call service's access tokens (their issuer). */
  livekitApiKey: string;
  /**
   * HS256 secret of the call service's access tokens. Without `VEXLOR_LIVEKIT_SECRET` each start of
   * the cloud draws a new one, so tokens never outlive the process that issued them.
   */
  livekitSecret: string;
}

export const DEFAULT_PORT = 54321;
export const DEFAULT_JWT_SECRET = 'vexlor-local-cloud-development-secret-0123456789';
export const DEFAULT_PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';

// Attachments of up to 25 MB travel base64-encoded inside JSON bodies (a third larger).
export const DEFAULT_MAX_BODY_BYTES = 40 * 1024 * 1024;

function positiveInt(text: string | undefined): number | null {
  const n = Number(text);
  return text && Number.isSafeInteger(n) && n > 0 ? n : null;
}

/** Whether `address` is one of the allowed redirect targets (see `CloudSettings.redirectAllowList`). */
export function redirectAllowed(address: string | null | undefined, allowList: string[]): boolean {
  if (!address) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username || url.password) return false;
  return allowList.some((entry) => {
    const anyPort = /^[a-z][a-z0-9+.-]*:\/\/[^/]*:\*(\/|$)/i.test(entry);
    let allowed: URL;
    try {
      allowed = new URL(anyPort ? entry.replace(/:\*(?=\/|$)/, '') : entry);
    } catch {
      return false;
    }
    return url.protocol === allowed.protocol
      && url.hostname === allowed.hostname
      && (anyPort || url.port === allowed.port)
      && url.pathname.startsWith(allowed.pathname || '/');
  });
}

export function defaultSettings(overrides: Partial<CloudSettings> = {}): CloudSettings {
  return {
    jwtSecret: process.env.VEXLOR_CLOUD_JWT_SECRET || DEFAULT_JWT_SECRET,
    publishableKey: process.env.VEXLOR_CLOUD_PUBLISHABLE_KEY || DEFAULT_PUBLISHABLE_KEY,
    publicUrl: `http://127.0.0.1:${DEFAULT_PORT}`,
    accessTokenTtl: 3600,
    redirectAllowList: ['vexlor://auth/', 'http://127.0.0.1:*/', 'http://localhost:*/', 'http://[::1]:*/'],
    maxBodyBytes: positiveInt(process.env.VEXLOR_CLOUD_MAX_BODY) ?? DEFAULT_MAX_BODY_BYTES,
    corsOrigins: ['vexlor-app://localhost'],
    livekitApiKey: process.env.VEXLOR_LIVEKIT_API_KEY || 'vexlor-local-calls',
    livekitSecret: process.env.VEXLOR_LIVEKIT_SECRET || randomBytes(32).toString('base64url'),
    ...overrides,
  };
}
