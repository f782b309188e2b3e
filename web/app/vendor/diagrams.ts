// The diagram renderer, loaded on first use through `loadDiagrams()`. It is
// large and rarely needed, so it loads as chunks of its own and is never
// preloaded.
import mermaid, { type MermaidConfig } from 'mermaid';

export { mermaid };

/**
 * Settings a diagram's own directives and front matter can never change: besides the renderer's
 * defaults, everything that reaches its style sheet (fonts, theme, theme variables, extra CSS),
 * where a `url(…)` would load from another host as soon as the diagram is shown.
 */
const LOCKED_SETTINGS = [
  'secure',
  'securityLevel',
  'startOnLoad',
  'maxTextSize',
  'maxEdges',
  'suppressErrorRendering',
  'theme',
  'themeCSS',
  'themeVariables',
  'fontFamily',
  'altFontFamily',
  'darkMode',
];

/** The renderer's settings for the app: strict, no start on load, the given theme, locked as above. */
export function diagramSettings(theme: 'dark' | 'default'): MermaidConfig {
  return { startOnLoad: false, securityLevel: 'strict', theme, secure: LOCKED_SETTINGS };
}

const REMOTE = /^\s*(?!data:|#|blob:)\S/i;
const REMOTE_CSS_URL = /url\(\s*(?!["']?\s*(?:data:|#))[^)]*\)/gi;

/**
 * A rendered diagram without anything that would load from elsewhere when shown: images, embedded
 * pictures and `url(…)`s of other addresses are taken out (links stay: they load nothing until
 * followed).
 */
export function inertDiagramSvg(svg: string): string {
  const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const root = parsed.documentElement;
  if (root.nodeName === 'parsererror' || root.getElementsByTagName('parsererror').length > 0) return '';
  for (const element of Array.from(root.querySelectorAll('image, img, feImage, use, video, audio, source, iframe, object, embed'))) {
    const address = element.getAttribute('href') ?? element.getAttribute('xlink:href') ?? element.getAttribute('src') ?? element.getAttribute('srcset') ?? '';
    if (REMOTE.test(address)) element.remove();
  }
  for (const style of Array.from(root.querySelectorAll('style'))) style.textContent = (style.textContent ?? '').replace(REMOTE_CSS_URL, 'none');
  for (const element of Array.from(root.querySelectorAll('[style]'))) {
    element.setAttribute('style', (element.getAttribute('style') ?? '').replace(REMOTE_CSS_URL, 'none'));
  }
  return new XMLSerializer().serializeToString(root);
}
