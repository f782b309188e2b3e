// Reading the arguments of the work functions: each reader names the field it refuses.
import { FunctionError } from '../functions.js';

export type Args = Record<string, unknown>;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;
const RANK = /^[0-9a-z]+$/;

export const badRequest = (message: string) => new FunctionError(400, message);
export const notFound = (what: string) => new FunctionError(404, `${what} not found`);
export const conflict = (message: string) => new FunctionError(409, `conflict: ${message}`);

const given = (args: Args, name: string) => Object.hasOwn(args, name) && args[name] !== undefined;

/** A required text: not blank. */
export function text(args: Args, name: string): string {
  const value = args[name];
  if (!given(args, name)) throw badRequest(`${name} is required`);
  if (typeof value !== 'string') throw badRequest(`${name} must be a string`);
  if (!value.trim()) throw badRequest(`${name} must not be empty`);
  return value;
}

/** A text that may be left out (undefined); any other type is refused. */
export function optionalText(args: Args, name: string): string | undefined {
  if (!given(args, name)) return undefined;
  if (typeof args[name] !== 'string') throw badRequest(`${name} must be a string`);
  return args[name] as string;
}

export function id(args: Args, name: string): string {
  const value = text(args, name);
  if (!UUID.test(value)) throw badRequest(`${name} must be a UUID`);
  return value;
}

export function optionalId(args: Args, name: string): string | undefined {
  if (!given(args, name)) return undefined;
  return id(args, name);
}

/** An id, or null to clear; it must be present. */
export function idOrNull(args: Args, name: string): string | null {
  if (!given(args, name)) throw badRequest(`${name} is required`);
  return args[name] === null ? null : id(args, name);
}

export function idList(args: Args, name: string): string[] {
  const value = args[name];
  if (!given(args, name)) throw badRequest(`${name} is required`);
  if (!Array.isArray(value) || !value.every((entry) => typeof entry === 'string' && UUID.test(entry))) {
    throw badRequest(`${name} must be a list of UUIDs`);
  }
  return [...new Set(value as string[])];
}

export function optionalTextList(args: Args, name: string): string[] | undefined {
  if (!given(args, name)) return undefined;
  const value = args[name];
  if (!Array.isArray(value) || !value.every((entry) => typeof entry === 'string' && entry.trim())) {
    throw badRequest(`${name} must be a list of names`);
  }
  return [...new Set(value as string[])];
}

export function optionalBoolean(args: Args, name: string): boolean | undefined {
  if (!given(args, name)) return undefined;
  if (typeof args[name] !== 'boolean') throw badRequest(`${name} must be true or false`);
  return args[name] as boolean;
}

export function optionalInt(args: Args, name: string): number | undefined {
  if (!given(args, name)) return undefined;
  const value = args[name];
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 0) throw badRequest(`${name} must be a whole number`);
  return value;
}

/** A whole number that may be negative (positions between others), or undefined when left out. */
export function optionalSignedInt(args: Args, name: string): number | undefined {
  if (!given(args, name)) return undefined;
  const value = args[name];
  if (typeof value !== 'number' || !Number.isSafeInteger(value)) throw badRequest(`${name} must be a whole number`);
  return value;
}

/** An ISO time or date, or null; left out gives undefined. */
export function optionalTime(args: Args, name: string): string | null | undefined {
  if (!given(args, name)) return undefined;
  const value = args[name];
  if (value === null) return null;
  if (typeof value !== 'string' || Number.isNaN(Date.parse(value))) throw badRequest(`${name} must be an ISO date or null`);
  return new Date(value).toISOString();
}

/** A colour as hex digits (3 or 6, "#" optional); answered without "#" in lower case. */
export function hexColor(args: Args, name: string): string {
  const value = text(args, name);
  const match = HEX.exec(value.trim());
  if (!match) throw badRequest(`${name} must be a hex colour`);
  return match[1].toLowerCase();
}

export function optionalHexColor(args: Args, name: string): string | undefined {
  return given(args, name) ? hexColor(args, name) : undefined;
}

/** A backlog rank: digits and lower-case letters only, or null. */
export function rankOrNull(args: Args, name: string): string | null {
  if (!given(args, name)) throw badRequest(`${name} is required`);
  const value = args[name];
  if (value === null) return null;
  if (typeof value !== 'string' || !RANK.test(value)) throw badRequest(`${name} must use only 0-9 and a-z`);
  return value;
}

export const STORY_POINT_SCALE = [1, 2, 3, 5, 8, 13, 21];

export function pointsOrNull(args: Args, name: string): number | null {
  if (!given(args, name)) throw badRequest(`${name} is required`);
  const value = args[name];
  if (value === null) return null;
  if (typeof value !== 'number' || !STORY_POINT_SCALE.includes(value)) throw badRequest(`${name} must be one of ${STORY_POINT_SCALE.join(', ')}`);
  return value;
}

export const PRIORITIES = ['urgent', 'high', 'medium', 'low'];

export function priority(args: Args, name: string): string {
  const value = text(args, name);
  if (!PRIORITIES.includes(value)) throw badRequest(`${name} must be one of ${PRIORITIES.join(', ')}`);
  return value;
}
