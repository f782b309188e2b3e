/** The query key of the user's personal access tokens as the connections page lists them. */
export const mcpTokenKeys = { all: ['mcp-tokens'] as const };
