import DOMPurify from 'dompurify';

// A Word file's rendered markup is outside input: it is cleaned before it
// enters the page. Links keep only web, mail and in-document targets, and
// web links open in a new window that cannot reach back to the app. The
// renderer's style sheets carry names from the file (style ids, theme fonts)
// unescaped, so they are parsed and rebuilt: rules aimed outside the document
// go, and so does every remote address (the file's own fonts and pictures are
// objects of the page, which stay).

const SAFE_LINK = /^(?:https?:|mailto:)/i;
/** Selectors that reach past the document's own elements: the page, the body, the frame holding it. */
const OUTSIDE_SELECTOR = /(^|[\s,>+~(])(html|body|:root|:host(-context)?)(?![\w-])|:host/i;
/** A `url(…)` whose address is neither inline data nor an object of this page (a font of the file's own). */
const REMOTE_URL = /url\(\s*(?!["']?\s*(?:data|blob):)/i;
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

/** Marks a picture whose address was set aside while the markup was cleaned: its index. */
const PICTURE_MARK = 'data-vexlor-picture';
/** Where a picture keeps its address: an image's source, a drawing's picture reference. */
const PICTURE_ATTRIBUTES: Record<string, string> = { IMG: 'src', image: 'href' };
const PICTURES = 'img, image';
/** A picture's bytes as the renderer refers to them: an address of this page's own, or base64 under a plain media type. */
const PICTURE_ADDRESS = /^(?:blob:[^\s"'()<>\\]+$|data:[\w.+-]+\/[\w.+-]+;base64,)/i;

/**
 * The picture addresses the renderer made for the file's own pictures, fonts and bullets (object
 * addresses of this page, to be released when the preview is done with them).
 */
export function objectAddressesOf(container: HTMLElement): string[] {
  const found = new Set<string>();
  for (const picture of container.querySelectorAll(PICTURES)) {
    const address = picture.getAttribute(PICTURE_ATTRIBUTES[picture.nodeName] ?? '') ?? '';
    if (address.startsWith('blob:')) found.add(address);
  }
  for (const sheet of container.querySelectorAll('style')) {
    for (const [address] of (sheet.textContent ?? '').matchAll(/blob:[^\s"'()<>\\]+/g)) found.add(address);
  }
  return [...found];
}

/**
 * The cleaned copy of a rendered container's content, ready to attach to the preview's own shadow
 * root. Pictures keep the addresses the renderer gave them, which the cleaner would drop (object
 * addresses) or which are megabytes long (inline base64 bytes, about 70 ms a megabyte to write out
 * and parse again): each is set aside while the markup is cleaned and put back on its picture if
 * the cleaning keeps the picture. Other addresses are judged by the cleaner as they stand. The
 * container's pictures lose the addresses set aside.
 */
export function sanitizeDocxMarkup(container: HTMLElement): DocumentFragment {
  const addresses: string[] = [];
  for (const picture of container.querySelectorAll(PICTURES)) {
    picture.removeAttribute(PICTURE_MARK);
    const attribute = PICTURE_ATTRIBUTES[picture.nodeName];
    const address = attribute ? picture.getAttribute(attribute) : null;
    if (address === null || !PICTURE_ADDRESS.test(address)) continue;
    picture.removeAttribute(attribute);
    picture.setAttribute(PICTURE_MARK, String(addresses.length));
    addresses.push(address);
  }
  const clean = docxPurifier().sanitize(container.innerHTML, {
    RETURN_DOM_FRAGMENT: true,
    // The renderer's style sheets come first; they are kept, rebuilt.
    FORCE_BODY: true,
    ADD_TAGS: ['style'],
    FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
  });
  for (const marked of clean.querySelectorAll(`[${PICTURE_MARK}]`)) {
    const attribute = PICTURE_ATTRIBUTES[marked.nodeName];
    const address = attribute ? addresses[Number(marked.getAttribute(PICTURE_MARK))] : undefined;
    marked.removeAttribute(PICTURE_MARK);
    if (attribute && address !== undefined) marked.setAttribute(attribute, address);
  }
  return clean;
}
