/** XML helpers over the platform's DOM parser and serialiser. */

export const NS = {
  a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  p: 'http://schemas.openxmlformats.org/presentationml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  rel: 'http://schemas.openxmlformats.org/package/2006/relationships',
  ct: 'http://schemas.openxmlformats.org/package/2006/content-types',
} as const;

export const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';

/** Parses XML text; a parser error becomes "xml: parse failed: ..." */
export function parseXml(text: string): Document {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.getElementsByTagNameNS('*', 'parsererror')[0] ?? doc.getElementsByTagName('parsererror')[0];
  if (error) {
    const message = (error.textContent ?? '').slice(0, 200) || 'unknown error';
    throw new Error(`xml: parse failed: ${message}`);
  }
  return doc;
}

const LT = 0x3c;
const GT = 0x3e;

const isSpace = (byte: number) => byte === 0x20 || byte === 0x09 || byte === 0x0a || byte === 0x0d;
/** An ASCII letter, "_", ":" or the start of a multi-byte UTF-8 character. */
const isNameStart = (byte: number) => (byte >= 0x41 && byte <= 0x5a) || (byte >= 0x61 && byte <= 0x7a) || byte === 0x5f || byte === 0x3a || byte >= 0x80;
const startsWith = (bytes: Uint8Array, at: number, ascii: string) => {
  for (let k = 0; k < ascii.length; k++) if (bytes[at + k] !== ascii.charCodeAt(k)) return false;
  return true;
};
const indexOfAscii = (bytes: Uint8Array, ascii: string, from: number) => {
  for (let at = from; at + ascii.length <= bytes.length; at++) if (startsWith(bytes, at, ascii)) return at;
  return -1;
};

/** Where the document type declaration starting at `at` ends (after its ">"), -1 when it does not in `bytes`. */
function endOfDoctype(bytes: Uint8Array, at: number): number {
  let depth = 0;
  let quote = 0;
  for (let i = at + 2; i < bytes.length; i++) {
    const byte = bytes[i];
    if (quote) {
      if (byte === quote) quote = 0;
    } else if (byte === 0x22 || byte === 0x27) quote = byte;
    else if (byte === 0x5b) depth++;
    else if (byte === 0x5d) depth--;
    else if (byte === GT && depth <= 0) return i + 1;
  }
  return -1;
}

/**
 * Whether the start of a UTF-8 part holds the start tag of its root element: after a byte order
 * mark, white space, an XML declaration, processing instructions, comments and a document type
 * declaration, and nothing else. The bytes are a part's first bytes, not all of it: a part that
 * does not reach its root element within them is no XML document worth parsing.
 */
export function opensRootElement(head: Uint8Array): boolean {
  let at = head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf ? 3 : 0;
  for (;;) {
    while (at < head.length && isSpace(head[at])) at++;
    if (at + 1 >= head.length || head[at] !== LT) return false;
    let end: number;
    if (head[at + 1] === 0x3f) {
      end = indexOfAscii(head, '?>', at + 2);
      if (end >= 0) end += 2;
    } else if (startsWith(head, at, '<!--')) {
      end = indexOfAscii(head, '-->', at + 4);
      if (end >= 0) end += 3;
    } else if (startsWith(head, at, '<!DOCTYPE')) {
      end = endOfDoctype(head, at);
    } else {
      return isNameStart(head[at + 1]);
    }
    if (end < 0) return false;
    at = end;
  }
}

/** Serialises a document, always starting with an XML declaration. */
export function serializeXml(doc: Document): string {
  const text = new XMLSerializer().serializeToString(doc);
  return text.startsWith('<?xml') ? text : `${XML_DECLARATION}\n${text}`;
}

function isElement(node: Node): node is Element {
  return node.nodeType === 1;
}

/** Element descendants with that name, depth first in document order. */
export function descendantsByName(node: Node, namespace: string, localName: string): Element[] {
  const root = node.nodeType === 9 ? (node as Document).documentElement : (node as Element);
  if (!root) return [];
  return Array.from(root.getElementsByTagNameNS(namespace, localName));
}

export function firstDescendantByName(node: Node, namespace: string, localName: string): Element | undefined {
  return descendantsByName(node, namespace, localName)[0];
}

export function elementChildren(node: Node): Element[] {
  const out: Element[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) if (isElement(child)) out.push(child);
  return out;
}

export function childrenByName(node: Node, namespace: string, localName: string): Element[] {
  return elementChildren(node).filter((child) => child.namespaceURI === namespace && child.localName === localName);
}

export function firstChildByName(node: Node | undefined, namespace: string, localName: string): Element | undefined {
  if (!node) return undefined;
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (isElement(child) && child.namespaceURI === namespace && child.localName === localName) return child;
  }
  return undefined;
}

/** The element's attributes as name -> value (qualified names). */
export function attributesOf(element: Element): Record<string, string> {
  const out: Record<string, string> = {};
  for (const attribute of Array.from(element.attributes)) out[attribute.name] = attribute.value;
  return out;
}
