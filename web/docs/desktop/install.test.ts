import { afterEach, describe, expect, it, vi } from 'vitest';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { getDocSource, resetDocSourceForTests } from '../../app/docs/source';
import { memorySessionStorage } from '../../app/testing/loopback';
import { extensions, registerAreas, resetExtensionsForTests } from '../../app/extensions/registry';
import { FakeNative } from '../../app/testing/fake-native';
import { docsArea } from '../index';

afterEach(() => {
  setSupabaseClientForTests(null);
  FakeNative.uninstall();
  resetExtensionsForTests();
  resetDocSourceForTests();
  vi.restoreAllMocks();
});

function startUp(): void {
  registerAreas([docsArea]);
  for (const hook of extensions().beforeFirstRender) hook.value();
}

describe('the documents area at start-up', () => {
  it('keeps the cloud source in a plain browser, so no vault command is ever tried', async () => {
    startUp();
    expect(getDocSource().kind).toBe('cloud');
    expect(extensions().windowEffects.query.map((effect) => effect.id)).toContain('doc-remote-applied');
  });

  it('installs the desktop source inside the desktop shell, serving unregistered projects from local vaults', async () => {
    // A cloud that knows no repository: every table read answers no rows.
    const requests: string[] = [];
    const cloudFetch: typeof fetch = async (input) => {
      requests.push(new Request(input).url);
      return new Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } });
    };
    setSupabaseClientForTests(
      createCloudClient({ url: LOCAL_CLOUD_CONFIG.url, publishableKey: 'test' }, { storage: memorySessionStorage(), fetch: cloudFetch }),
    );
    const native = new FakeNative().install();
    startUp();
    expect(getDocSource().kind).toBe('local');
    const project = '00000000-0000-4000-8000-00000000dead';
    // The local side looked the project's docs repository up for a vault; the cloud's document function was not asked.
    await expect(getDocSource().listDocEntries(project)).rejects.toThrow(`project has no docs repository: ${project}`);
    expect(requests.map((url) => new URL(url).pathname)).toEqual(['/rest/v1/repository']);
    expect(native.calls).toEqual([]);
  });
});
