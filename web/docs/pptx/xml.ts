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
