// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_PORT, DEFAULT_PUBLISHABLE_KEY } from '../../../local-cloud/src/config';
import { LOCAL_CLOUD_CONFIG } from './config';

describe('cloud settings', () => {
  it("default to the local cloud's own address and key", () => {
    expect(LOCAL_CLOUD_CONFIG).toEqual({ url: `http://127.0.0.1:${DEFAULT_PORT}`, publishableKey: DEFAULT_PUBLISHABLE_KEY });
  });
});
