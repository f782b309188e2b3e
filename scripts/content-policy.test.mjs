// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { contentPolicy } from './content-policy.mjs';

const template = JSON.parse(readFileSync(new URL('../config/app.json', import.meta.url), 'utf8')).app.security.csp;
const directive = (policy, name) => policy.split('; ').find((part) => part.split(' ')[0] === name)?.split(' ').slice(1) ?? null;

describe('contentPolicy', () => {
  it('lets the page reach only its own files, the cloud and the call server', () => {
    const policy = contentPolicy(template, { cloudUrl: 'https://cloud.example.test/', callUrl: 'wss://calls.example.test/rtc' });
    expect(directive(policy, 'script-src')).toEqual(["'self'", "'wasm-unsafe-eval'"]);
    expect(directive(policy, 'connect-src')).toEqual([
      "'self'",
      // Inline data (the call effects' model graph) reaches no host.
      'data:',
      'https://cloud.example.test',
      'wss://cloud.example.test',
      'wss://calls.example.test',
      'https://calls.example.test',
    ]);
    expect(directive(policy, 'object-src')).toEqual(["'none'"]);
    expect(directive(policy, 'base-uri')).toEqual(["'none'"]);
    expect(policy).not.toContain("'unsafe-eval'");
    expect(policy).not.toMatch(/[{}]/);
  });

  it('gives a loopback cloud its web socket origin and leaves out an unset call server', () => {
    const policy = contentPolicy(template, { cloudUrl: 'http://127.0.0.1:54321' });
    expect(directive(policy, 'connect-src')).toEqual(["'self'", 'data:', 'http://127.0.0.1:54321', 'ws://127.0.0.1:54321']);
  });

  it.each([undefined, '', 'ftp://x.test', 'not a url'])('refuses the cloud address %s', (cloudUrl) => {
    expect(() => contentPolicy(template, { cloudUrl })).toThrow(/cloud address/);
  });
});
