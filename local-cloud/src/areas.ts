import type { EdgeFunction } from './functions.js';
import { AGENT_TOPIC_RULES, agentFunction } from './functions/agent.js';
import { agentScheduleFunction } from './functions/agent-schedule.js';
import { billingFunction } from './functions/billing.js';
import { callFunction } from './functions/call.js';
import { canvasFunction } from './functions/canvas.js';
import { CHAT_TOPIC_RULES, chatFunction } from './functions/chat.js';
import { collabUpdateFunction } from './functions/collab-update.js';
import { documentFunction } from './functions/document.js';
import { githubConnectFunction } from './functions/github-connect.js';
import { githubInstallationsFunction } from './functions/github-installations.js';
import { manageFunction } from './functions/manage.js';
import { mcpPatFunction } from './functions/mcp-pat.js';
import { meetingNoteFunction } from './functions/meeting-note.js';
import { providerConnectFunction } from './functions/provider-connect.js';
import { scrumFunction } from './functions/scrum.js';
import { workItemFunction } from './functions/work-item.js';
import { workspaceFunction } from './functions/workspace.js';
import { CORE_TOPIC_RULES, type TopicRule } from './realtime.js';

/**
 * What one feature area adds to the cloud besides its SQL: its edge functions (by name, see
 * `FunctionRegistry.register`) and the rules of its private realtime topics. Broadcasts need no
 * registration: functions call `ctx.broadcast`, SQL calls `realtime.send`.
 */
export interface CloudArea {
  name: string;
  functions?: Record<string, EdgeFunction>;
  topicRules?: TopicRule[];
}

export const coreArea: CloudArea = {
  name: 'core',
  functions: { workspace: workspaceFunction },
  topicRules: CORE_TOPIC_RULES,
};

export const chatArea: CloudArea = {
  name: 'chat',
  functions: { chat: chatFunction },
  topicRules: CHAT_TOPIC_RULES,
};

/** Cloud documents: reads, writes and history of the documents of each repository. */
export const docsArea: CloudArea = {
  name: 'docs',
  functions: { document: documentFunction },
};

/**
 * Collaborative editing of cloud documents: the durable shared documents (`collab-update`), the
 * live topic of a document path (presence and cursors) and the relay topic of a durable document,
 * where only the server broadcasts. Members of the document's project may join both.
 */
export const collabArea: CloudArea = {
  name: 'collab',
  functions: { 'collab-update': collabUpdateFunction },
  topicRules: [
    { pattern: /^doc:([0-9a-fA-F-]{36}):docs\/.+$/, sql: `select private.can_join_doc_topic($1) as allowed` },
    // The relay of a durable document speaks for the server (appended updates, commits, moves, deletion).
    { pattern: /^doc-durable:([0-9a-fA-F-]{36})$/, sql: `select private.can_join_durable_topic($1) as allowed`, serverBroadcastsOnly: true },
  ],
};

/** Git hosting provider connections: GitHub App installations, GitLab and Bitbucket. */
export const providersArea: CloudArea = {
  name: 'providers',
  functions: {
    'github-installations': githubInstallationsFunction,
    'github-connect': githubConnectFunction,
    'provider-connect': providerConnectFunction,
  },
};

/**
 * Presence of a project's people: whoever can read the project (its members and the members of its
 * workspace) may join its presence topic; nobody else hears who is online there.
 */
export const presenceArea: CloudArea = {
  name: 'presence',
  topicRules: [
    {
      pattern: /^project:([0-9a-fA-F-]{36}):presence$/,
      sql: `select private.can_see_project($1::uuid) as allowed`,
      // Each member appears only as themself.
      ownPresenceKey: true,
    },
  ],
};

/** Work items and planning; the wake topic "sync:{projectId}" is among the core rules. */
export const workItemsArea: CloudArea = {
  name: 'work-items',
  functions: { 'work-item': workItemFunction, scrum: scrumFunction, manage: manageFunction },
};

/** Plans, subscriptions and AI credits of workspaces, paid through the payment stand-in's pages. */
export const billingArea: CloudArea = {
  name: 'billing',
  functions: { billing: billingFunction },
};

/**
 * Comments on documents: the live list of one document listens on "doc-comment:{repositoryId}:{path}",
 * which whoever sees the repository may join.
 */
export const docCommentsArea: CloudArea = {
  name: 'doc-comments',
  topicRules: [{ pattern: /^doc-comment:([0-9a-fA-F-]{36}):docs\/.+$/s, sql: `select private.can_see_repository($1::uuid) as allowed` }],
};

/**
 * Canvases: the `canvas` function, and the topics of one canvas generation (changes, presence) and
 * of its cursors, open to whoever sees the canvas's project. Only the service announces changes.
 */
export const canvasArea: CloudArea = {
  name: 'canvas',
  functions: { canvas: canvasFunction },
  topicRules: [
    { pattern: /^canvas:([0-9a-fA-F-]{36}):\d+$/, sql: `select private.can_join_canvas_topic($1) as allowed`, serverBroadcastsOnly: true },
    { pattern: /^canvas-cursor:([0-9a-fA-F-]{36}):\d+$/, sql: `select private.can_join_canvas_topic($1) as allowed` },
  ],
};

/** Meeting notes: recordings, their transcription (a stand-in here) and the minutes in the project's docs. */
export const meetingsArea: CloudArea = {
  name: 'meetings',
  functions: { 'meeting-note': meetingNoteFunction },
};

/**
 * Video calls: the `call` function (rooms on the call stand-in, notes of calls with AI minutes). Its
 * signalling topic "chat:{channelId}:call" is among the chat rules.
 */
export const callsArea: CloudArea = {
  name: 'calls',
  functions: { call: callFunction },
};

/**
 * Agents: the managed agent's sessions (`agent`, played by the managed-agent stand-in, whose events
 * go out on "agent-session:{sessionId}" to those who see the session's project) and the personal
 * access tokens of the MCP service (`mcp-oauth/pat`), and agent schedules (`agent-schedule`; the
 * scheduler's timer runs in `serve`).
 */
export const agentsArea: CloudArea = {
  name: 'agents',
  functions: { agent: agentFunction, 'mcp-oauth/pat': mcpPatFunction, 'agent-schedule': agentScheduleFunction },
  topicRules: AGENT_TOPIC_RULES,
};

/** Every area the cloud serves; a new area adds its entry here. */
export const AREAS: CloudArea[] = [
  coreArea,
  workItemsArea,
  presenceArea,
  providersArea,
  docsArea,
  chatArea,
  docCommentsArea,
  collabArea,
  billingArea,
  canvasArea,
  meetingsArea,
  agentsArea,
  callsArea,
];
