// Address and publishable key of the cloud back end, fixed when the bundle is
// built. Without build settings the page talks to the local cloud.

export interface CloudConfig {
  url: string;
  publishableKey: string;
}

// The local cloud's own development key: a public value, not a secret.
export const LOCAL_CLOUD_CONFIG: CloudConfig = {
  url: 'http://127.0.0.1:54321',
  publishableKey: 'sb_publishable_LocalVexlorCloudDevKey_local001',
};

function buildSetting(...values: Array<string | undefined>): string | undefined {
  return values.map((value) => value?.trim()).find((value) => value !== undefined && value !== '');
}

const env = import.meta.env;

const config: CloudConfig = Object.freeze({
  url: buildSetting(env.VITE_SUPABASE_URL, env.NEXT_PUBLIC_SUPABASE_URL) ?? LOCAL_CLOUD_CONFIG.url,
  publishableKey:
    buildSetting(
      env.VITE_SUPABASE_PUBLISHABLE_KEY,
      env.NEXT_PUBLIC_SUPABASE_PUBLISHABLE_KEY,
      env.VITE_SUPABASE_ANON_KEY,
      env.NEXT_PUBLIC_SUPABASE_ANON_KEY,
    ) ?? LOCAL_CLOUD_CONFIG.publishableKey,
});

/** The service address and publishable key of this build. */
export function supabaseConfig(): CloudConfig {
  return config;
}
