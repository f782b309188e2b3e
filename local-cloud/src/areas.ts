import type { EdgeFunction } from './functions.js';
import { CHAT_TOPIC_RULES, chatFunction } from './functions/chat.js';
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

/** Every area the cloud serves; a new area adds its entry here. */
export const AREAS: CloudArea[] = [coreArea, chatArea];
