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
  /** Redirect targets the auth endpoints accept (prefix match). */
  redirectAllowList: string[];
  /** Origins answered with CORS headers (besides any loopback http origin). */
  corsOrigins: string[];
}

export const DEFAULT_PORT = 54321;
export const DEFAULT_JWT_SECRET = 'vexlor-local-cloud-development-secret-0123456789';
export const DEFAULT_PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';

export function defaultSettings(overrides: Partial<CloudSettings> = {}): CloudSettings {
  return {
    jwtSecret: process.env.VEXLOR_CLOUD_JWT_SECRET || DEFAULT_JWT_SECRET,
    publishableKey: process.env.VEXLOR_CLOUD_PUBLISHABLE_KEY || DEFAULT_PUBLISHABLE_KEY,
    publicUrl: `http://127.0.0.1:${DEFAULT_PORT}`,
    accessTokenTtl: 3600,
    redirectAllowList: ['vexlor://auth/', 'http://127.0.0.1:', 'http://localhost:'],
    corsOrigins: ['vexlor-app://localhost'],
    ...overrides,
  };
}
