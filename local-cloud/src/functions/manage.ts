import type { ActionHandler, EdgeFunction } from '../functions.js';
import { updateProjectSettings } from './manage-project-settings.js';

/** The actions of `manage`, by name. */
const MANAGE_ACTIONS: Record<string, ActionHandler> = {
  update_project_settings: (args, ctx) => updateProjectSettings(ctx, args),
};

/** `manage`: workspace and project administration. */
export const manageFunction: EdgeFunction = { actions: MANAGE_ACTIONS };
