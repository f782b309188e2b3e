import DOMPurify from 'dompurify';

// A Word file's rendered markup is outside input: it is cleaned before it
// enters the page. Links keep only web, mail and in-document targets, and
// web links open in a new window that cannot reach back to the app.

const SAFE_LINK = /^(?:https?:|mailto:)/i;

let purifier: ReturnType<typeof DOMPurify> | null = null;

function docxPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A') return;
    const element = node as Element;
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
  purifier = instance;
  return instance;
}

/** The cleaned copy of a rendered container's content, ready to attach. */
export function sanitizeDocxMarkup(container: HTMLElement): DocumentFragment {
  return docxPurifier().sanitize(container.innerHTML, {
    RETURN_DOM_FRAGMENT: true,
    // The renderer's style sheets come first; keep them.
    FORCE_BODY: true,
    ADD_TAGS: ['style'],
    FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
  });
}
