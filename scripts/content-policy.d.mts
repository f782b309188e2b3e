export function contentPolicy(template: unknown, origins?: { cloudUrl?: string; callUrl?: string }): string;
export const POLICY_PLACEHOLDER: string;
