import DOMPurify from 'dompurify';

// A Word file's rendered markup is outside input: it is cleaned before it
// enters the page. Links keep only web, mail and in-document targets, and
// web links open in a new window that cannot reach back to the app. The
// renderer's style sheets carry names from the file (style ids, theme fonts)
// unescaped, so they are parsed and rebuilt: rules aimed outside the document
// go, and so does every remote address.

const SAFE_LINK = /^(?:https?:|mailto:)/i;
/** Selectors that reach past the document's own elements: the page, the body, the frame holding it. */
const OUTSIDE_SELECTOR = /(^|[\s,>+~(])(html|body|:root|:host(-context)?)(?![\w-])|:host/i;
/** A `url(…)` whose address is not inline data. */
const REMOTE_URL = /url\(\s*(?!["']?\s*data:)/i;
/** Positions that place an element against the window rather than the document. */
const WINDOW_POSITION = /^\s*(fixed|sticky)\b/i;

let purifier: ReturnType<typeof DOMPurify> | null = null;

/** Removes the declarations of a rule or a style attribute that load remote addresses or pin to the window. */
function cleanDeclarations(style: CSSStyleDeclaration): void {
  for (const property of Array.from({ length: style.length }, (_, i) => style.item(i))) {
    const value = style.getPropertyValue(property);
    if (REMOTE_URL.test(value) || (property === 'position' && WINDOW_POSITION.test(value))) style.removeProperty(property);
  }
}

/** The text of the rules worth keeping, nested group rules included. */
function keptRules(rules: CSSRuleList): string[] {
  const kept: string[] = [];
  for (const rule of Array.from(rules)) {
    if (rule.type === CSSRule.STYLE_RULE) {
      const style = rule as CSSStyleRule;
      if (OUTSIDE_SELECTOR.test(style.selectorText)) continue;
      cleanDeclarations(style.style);
      kept.push(style.cssText);
    } else if (rule.type === CSSRule.FONT_FACE_RULE) {
      if (!REMOTE_URL.test(rule.cssText)) kept.push(rule.cssText);
    } else if (rule.type === CSSRule.MEDIA_RULE) {
      const media = rule as CSSMediaRule;
      kept.push(`@media ${media.media.mediaText} { ${keptRules(media.cssRules).join('\n')} }`);
    }
    // Anything else (imports, namespaces, pages, layers) is dropped.
  }
  return kept;
}

/** A style sheet's text rebuilt from its parsed rules, without what reaches outside or loads. */
export function cleanDocxStyleSheet(text: string): string {
  // A sheet of its own, attached nowhere: parsing it applies nothing and loads nothing.
  const sheet = new CSSStyleSheet();
  try {
    sheet.replaceSync(text);
  } catch {
    return '';
  }
  return keptRules(sheet.cssRules).join('\n');
}

function docxPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook('afterSanitizeAttributes', (node) => {
    const element = node as Element;
    if (element instanceof HTMLElement && element.hasAttribute('style')) cleanDeclarations(element.style);
    if (node.nodeName !== 'A') return;
    const href = (element.getAttribute('href') ?? '').trim();
    if (href.startsWith('#')) {
      element.removeAttribute('target');
    } else if (SAFE_LINK.test(href)) {
      element.setAttribute('target', '_blank');
      element.setAttribute('rel', 'noopener noreferrer');
    } else {
      element.removeAttribute('href');
      element.removeAttribute('target');
    }
  });
  instance.addHook('uponSanitizeElement', (node) => {
    if (node.nodeName === 'STYLE') node.textContent = cleanDocxStyleSheet(node.textContent ?? '');
  });
  purifier = instance;
  return instance;
}

/** The cleaned copy of a rendered container's content, ready to attach to the preview's own shadow root. */
export function sanitizeDocxMarkup(container: HTMLElement): DocumentFragment {
  return docxPurifier().sanitize(container.innerHTML, {
    RETURN_DOM_FRAGMENT: true,
    // The renderer's style sheets come first; they are kept, rebuilt.
    FORCE_BODY: true,
    ADD_TAGS: ['style'],
    FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
  });
}
