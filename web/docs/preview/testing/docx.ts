import JSZip from 'jszip';

// A small Word file built in memory: paragraphs of text and hyperlinks whose
// targets are given as written into the package's relationships.

export interface DocxLink {
  text: string;
  /** An external target (any scheme) or, with `anchor`, none. */
  target?: string;
  anchor?: string;
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** A theme part whose heading and body fonts carry `font` as written. */
function themeXml(font: string): string {
  const fonts = `<a:latin typeface="${escape(font)}"/><a:ea typeface=""/><a:cs typeface=""/>`;
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements><a:fontScheme name="F"><a:majorFont>${fonts}</a:majorFont><a:minorFont>${fonts}</a:minorFont></a:fontScheme></a:themeElements></a:theme>`;
}

export async function buildDocx({
  paragraphs,
  links = [],
  themeFont,
  parts = {},
}: {
  paragraphs: string[];
  links?: DocxLink[];
  themeFont?: string;
  /** More parts, by name, written into the package as given. */
  parts?: Record<string, string | Uint8Array>;
}): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file(
    '_rels/.rels',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
  );
  const rels = links
    .map((link, i) => (link.target ? `<Relationship Id="rIdL${i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${escape(link.target)}" TargetMode="External"/>` : ''))
    .join('');
  const theme = themeFont === undefined ? '' : '<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>';
  if (themeFont !== undefined) zip.file('word/theme/theme1.xml', themeXml(themeFont));
  for (const [name, content] of Object.entries(parts)) zip.file(name, content);
  zip.file(
    'word/_rels/document.xml.rels',
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}${theme}</Relationships>`,
  );
  const run = (text: string) => `<w:r><w:t xml:space="preserve">${escape(text)}</w:t></w:r>`;
  const body = [
    ...paragraphs.map((text) => `<w:p>${run(text)}</w:p>`),
    ...links.map(
      (link, i) =>
        `<w:p><w:hyperlink ${link.target ? `r:id="rIdL${i}"` : `w:anchor="${escape(link.anchor ?? '')}"`}>${run(link.text)}</w:hyperlink></w:p>`,
    ),
  ].join('');
  zip.file(
    'word/document.xml',
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>${body}<w:sectPr/></w:body></w:document>`,
  );
  return zip.generateAsync({ type: 'uint8array' });
}
