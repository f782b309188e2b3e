// What enabling each cloud coding agent on a repository takes: a workflow file that the cloud adds
// by pull request, or a connection made at the vendor. Secret values are never part of a template,
// only the name of the repository secret a workflow reads.
import { CLOUD_AGENTS } from '../../app/agents/catalogue';
import { githubNewSecretUrl } from './links';

export type AgentTemplateKind = 'workflow_file' | 'connect';

export interface AgentSetupStep {
  text: string;
  url?: string;
}

interface TemplateBase {
  docsUrl: string;
  manualSteps: readonly AgentSetupStep[];
}

export interface WorkflowFileTemplate extends TemplateBase {
  kind: 'workflow_file';
  path: string;
  requiredSecret: string;
}

export interface ConnectTemplate extends TemplateBase {
  kind: 'connect';
}

export type AgentWorkflowTemplate = WorkflowFileTemplate | ConnectTemplate;

const step = (text: string, url?: string): AgentSetupStep => (url === undefined ? { text } : { text, url });

const CODEX_GITHUB_GUIDE = 'https://developers.openai.com/codex/integrations/github';

export const AGENT_WORKFLOW_TEMPLATES: Readonly<Record<string, AgentWorkflowTemplate>> = Object.freeze({
  claude: {
    kind: 'workflow_file',
    path: '.github/workflows/claude.yml',
    requiredSecret: 'ANTHROPIC_API_KEY',
    docsUrl: 'https://docs.anthropic.com/en/docs/claude-code/github-actions',
    manualSteps: [
      step('Install the Claude GitHub App on this repository', 'https://github.com/apps/claude'),
      step('Create an Anthropic API key to use as the secret value', 'https://console.anthropic.com/settings/keys'),
    ],
  },
  copilot: {
    kind: 'connect',
    docsUrl: 'https://docs.github.com/en/copilot/how-tos/use-copilot-agents/coding-agent/customize-the-agent-environment',
    manualSteps: [
      step(
        'Enable the Copilot coding agent for the repository/organization (GitHub-native \u2014 no workflow file needed)',
        'https://github.com/features/copilot/agents',
      ),
      step('Assign the issue to Copilot or @mention @copilot to start it'),
    ],
  },
  codex: {
    kind: 'connect',
    docsUrl: CODEX_GITHUB_GUIDE,
    manualSteps: [
      step(
        'Enable Codex for the repository in Codex cloud settings (connector-based \u2014 no workflow file needed)',
        'https://chatgpt.com/codex/settings/code-review',
      ),
      step('Comment @codex review on a pull request, or turn on automatic reviews', CODEX_GITHUB_GUIDE),
    ],
  },
  cursor: {
    kind: 'connect',
    docsUrl: 'https://docs.cursor.com/background-agent',
    manualSteps: [
      step(
        'Connect GitHub in the Cursor dashboard and grant access to the repository (secrets live in Cursor)',
        'https://cursor.com/dashboard',
      ),
      step('@mention @cursor on a pull request or issue to start the cloud agent'),
    ],
  },
  devin: {
    kind: 'connect',
    docsUrl: 'https://docs.devin.ai/integrations/gh',
    manualSteps: [
      step('Install the Devin GitHub App and grant repository access', 'https://github.com/apps/devin-ai-integration'),
      step('@mention @devin on a pull request or issue to start it'),
    ],
  },
} satisfies Record<string, AgentWorkflowTemplate>);

export interface RepoRef {
  owner: string;
  name: string;
}

/** The template's manual steps, then, when it needs a repository secret, the step that adds it. */
export function agentSetupSteps(template: AgentWorkflowTemplate, repo: RepoRef): AgentSetupStep[] {
  const steps = [...template.manualSteps];
  if (template.kind === 'workflow_file' && template.requiredSecret) {
    steps.push(step(`Add the ${template.requiredSecret} repository secret`, githubNewSecretUrl(repo.owner, repo.name)));
  }
  return steps;
}

export interface AgentSetupEntry {
  key: string;
  label: string;
  mention: string;
  kind: AgentTemplateKind;
  docsUrl: string;
  steps: AgentSetupStep[];
  /** The workflow file's path, for a workflow template only. */
  path?: string;
}

/** One entry per cloud agent that has a template, in the catalogue's order. */
export function agentSetupEntries(owner: string, repoName: string): AgentSetupEntry[] {
  const entries: AgentSetupEntry[] = [];
  for (const agent of CLOUD_AGENTS) {
    if (!Object.hasOwn(AGENT_WORKFLOW_TEMPLATES, agent.key)) continue;
    const template = AGENT_WORKFLOW_TEMPLATES[agent.key];
    const entry: AgentSetupEntry = {
      key: agent.key,
      label: agent.label,
      mention: agent.mention,
      kind: template.kind,
      docsUrl: template.docsUrl,
      steps: template.kind === 'workflow_file' ? agentSetupSteps(template, { owner, name: repoName }) : [...template.manualSteps],
    };
    if (template.kind === 'workflow_file') entry.path = template.path;
    entries.push(entry);
  }
  return entries;
}
