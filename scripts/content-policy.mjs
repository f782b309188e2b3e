// The start page's Content-Security-Policy. Its template is the application
// configuration's `csp` (config/app.json); the build fills in the origins of
// the cloud and the call server it was configured with and writes the result
// into the page's policy meta element, so the policy travels with the page
// wherever it is served.

/** The origin of an http(s) or ws(s) address, or null when it is not one. */
function originOf(address) {
  if (!address) return null;
  try {
    const url = new URL(address);
    return /^(https?|wss?):$/.test(url.protocol) ? url.origin : null;
  } catch {
    return null;
  }
}

/** The web socket origin that belongs to an http(s) origin (and the reverse). */
function pairedOrigin(origin) {
  const url = new URL(origin);
  const paired = { 'http:': 'ws:', 'https:': 'wss:', 'ws:': 'http:', 'wss:': 'https:' }[url.protocol];
  return `${paired}//${url.host}`;
}

/**
 * The policy text for a build: `{cloud}` becomes the cloud's origin, `{cloud-ws}` its web socket
 * origin, `{calls}` the call server's origins (none when it is not configured apart from the
 * cloud). Fails when the cloud address is not an http(s) address.
 */
export function contentPolicy(template, { cloudUrl, callUrl } = {}) {
  if (typeof template !== 'string' || template.trim() === '') throw new Error('content policy: the configuration has no csp template');
  const cloud = originOf(cloudUrl);
  if (!cloud || !/^https?:/.test(cloud)) throw new Error(`content policy: not an http(s) cloud address: ${cloudUrl}`);
  const call = originOf(callUrl);
  const calls = call ? [call, pairedOrigin(call)].join(' ') : '';
  return template
    .replaceAll('{cloud-ws}', pairedOrigin(cloud))
    .replaceAll('{cloud}', cloud)
    .replaceAll('{calls}', calls)
    .split(';')
    .map((directive) => directive.trim().replace(/\s+/g, ' '))
    .filter(Boolean)
    .join('; ');
}

/** The placeholder the start page's policy meta element carries until the build fills it. */
export const POLICY_PLACEHOLDER = '%VEXLOR_CONTENT_POLICY%';
