import type { DOMPurify } from 'dompurify';

// A sheet's HTML comes from a teammate's workbook (the sheet library copies
// rich text runs into it unescaped): only a table survives. No forms, inputs,
// buttons, style sheets, style attributes, ids or links; nothing that loads.

const TABLE_TAGS = ['table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td', 'br', 'b', 'i', 'u', 's', 'strong', 'em', 'sub', 'sup', 'span'];
const TABLE_ATTRIBUTES = ['colspan', 'rowspan'];

/** The table markup of one sheet, with every element and attribute the preview does not need removed. */
export function sanitizeSheetHtml(purifier: DOMPurify, html: string): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS: TABLE_TAGS,
    ALLOWED_ATTR: TABLE_ATTRIBUTES,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
  });
}
