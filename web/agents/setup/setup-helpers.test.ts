// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CLOUD_AGENTS } from '../../app/agents/catalogue';
import {
  enabledGitProviders,
  firstNewItem,
  githubAppInstallUrl,
  githubNewOrganizationUrl,
  githubNewSecretUrl,
  isValidAppSlug,
  type GitProviderConfig,
} from './links';
import { AGENT_WORKFLOW_TEMPLATES, agentSetupEntries, agentSetupSteps } from './templates';

const config = (over: Partial<GitProviderConfig>): GitProviderConfig => ({
  githubAppSlug: '',
  gitlabClientId: '',
  gitlabBaseUrl: '',
  bitbucketClientId: '',
  ...over,
});

describe('agentSetupEntries', () => {
  const entries = agentSetupEntries('acme', 'demo-app');

  it('lists every cloud agent in the catalogue order', () => {
    expect(entries.map((e) => e.key)).toEqual(CLOUD_AGENTS.map((a) => a.key));
    expect(entries.map((e) => e.mention)).toEqual(CLOUD_AGENTS.map((a) => a.mention));
  });

  it('gives claude its two manual steps and the secret step linked to the repository', () => {
    const claude = entries.find((e) => e.key === 'claude')!;
    expect(claude.kind).toBe('workflow_file');
    expect(claude.path).toBe('.github/workflows/claude.yml');
    expect(claude.steps).toHaveLength(3);
    expect(claude.steps[0]).toEqual({ text: 'Install the Claude GitHub App on this repository', url: 'https://github.com/apps/claude' });
    expect(claude.steps[2]).toEqual({
      text: 'Add the ANTHROPIC_API_KEY repository secret',
      url: 'https://github.com/acme/demo-app/settings/secrets/actions/new',
    });
  });

  it.each(['copilot', 'codex', 'cursor', 'devin'])('gives %s its two manual steps and no file', (key) => {
    const entry = entries.find((e) => e.key === key)!;
    expect(entry.kind).toBe('connect');
    expect(entry.path).toBeUndefined();
    expect(entry.steps).toEqual(AGENT_WORKFLOW_TEMPLATES[key].manualSteps);
    expect(entry.steps).toHaveLength(2);
  });

  it('keeps the em dashes and the unlinked mention steps', () => {
    const copilot = entries.find((e) => e.key === 'copilot')!;
    expect(copilot.steps[0].text).toContain('GitHub-native \u2014 no workflow file needed');
    expect(copilot.steps[1]).toEqual({ text: 'Assign the issue to Copilot or @mention @copilot to start it' });
    expect(entries.find((e) => e.key === 'devin')!.steps[0].url).toBe('https://github.com/apps/devin-ai-integration');
  });

  it('does not share step lists between calls', () => {
    const first = agentSetupEntries('acme', 'one');
    first[0].steps.push({ text: 'changed' });
    expect(agentSetupEntries('acme', 'one')[0].steps).toHaveLength(2);
    expect(AGENT_WORKFLOW_TEMPLATES.copilot.manualSteps).toHaveLength(2);
  });

  it('links the secret step under an empty owner when there is none', () => {
    const steps = agentSetupSteps(AGENT_WORKFLOW_TEMPLATES.claude, { owner: '', name: 'web' });
    expect(steps.at(-1)!.url).toBe('https://github.com//web/settings/secrets/actions/new');
  });

  it('never carries a secret value, only the name', () => {
    const text = JSON.stringify(AGENT_WORKFLOW_TEMPLATES);
    expect(text).not.toMatch(/sk-ant|sk-[A-Za-z0-9]{10}/);
  });
});

describe('GitHub links', () => {
  it('builds the new-secret and new-organisation pages', () => {
    expect(githubNewSecretUrl('o', 'r')).toBe('https://github.com/o/r/settings/secrets/actions/new');
    expect(githubNewOrganizationUrl()).toBe('https://github.com/account/organizations/new');
  });

  it.each([
    ['vexlor-prod', 'https://github.com/apps/vexlor-prod/installations/new'],
    ['  My-App2 \t', 'https://github.com/apps/My-App2/installations/new'],
    ['my_app', null],
    ['', null],
    ['   ', null],
    ['app/../x', null],
    ['café', null],
    [null, null],
    [undefined, null],
  ])('githubAppInstallUrl(%j) is %j', (slug, url) => {
    expect(githubAppInstallUrl(slug)).toBe(url);
    expect(isValidAppSlug(slug)).toBe(url !== null);
  });
});

describe('enabledGitProviders', () => {
  it.each([
    [config({ githubAppSlug: 'vexlor-prod', gitlabClientId: ' ', bitbucketClientId: '' }), ['github']],
    [config({ githubAppSlug: 'bad slug', gitlabClientId: 'gl-id' }), ['gitlab']],
    [config({ githubAppSlug: ' ok ', gitlabClientId: 'a', bitbucketClientId: 'b' }), ['github', 'gitlab', 'bitbucket']],
    [config({ bitbucketClientId: 'b' }), ['bitbucket']],
    [config({ gitlabBaseUrl: 'https://gitlab.example' }), []],
  ])('%j gives %j', (cfg, expected) => {
    expect(enabledGitProviders(cfg)).toEqual(expected);
  });
});

describe('firstNewItem', () => {
  const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  it.each([
    [[], 'a'],
    [['a'], 'b'],
    [['a', 'c'], 'b'],
    [['a', 'b', 'c'], undefined],
  ])('with known %j answers %j', (known, expected) => {
    expect(firstNewItem(items, known)?.id).toBe(expected);
  });
  it('answers nothing for an empty list', () => {
    expect(firstNewItem([], new Set(['x']))).toBeUndefined();
  });
});
