import { listZip, writeZip, type ZipEntry } from './zip';
import { NS, descendantsByName, opensRootElement, parseXml, serializeXml } from './xml';

const REL_BASE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/';
export const REL_TYPES = {
  slide: `${REL_BASE}slide`,
  slideLayout: `${REL_BASE}slideLayout`,
  slideMaster: `${REL_BASE}slideMaster`,
  theme: `${REL_BASE}theme`,
  image: `${REL_BASE}image`,
  notesSlide: `${REL_BASE}notesSlide`,
} as const;

export const PRESENTATION_PART = 'ppt/presentation.xml';
export const CONTENT_TYPES_PART = '[Content_Types].xml';
/**
 * How far into a part its root element must start. A part may inflate to megabytes: one that is
 * not XML from its first bytes (all white space, say) fails before it is inflated whole and parsed.
 */
export const XML_ROOT_WITHIN_BYTES = 64 * 1024;

export interface Relationship {
  id: string;
  type: string;
  target: string;
  targetPath: string;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

function folderOf(name: string): string {
  const slash = name.lastIndexOf('/');
  return slash < 0 ? '' : name.slice(0, slash);
}

/** The relationship part of a part: folder + "_rels/" + file name + ".rels". */
export function relationshipPartOf(name: string): string {
  const folder = folderOf(name);
  const file = name.slice(name.lastIndexOf('/') + 1);
  return folder ? `${folder}/_rels/${file}.rels` : `_rels/${file}.rels`;
}

/** The part name a relationship target points to, from the part holding the relationship. */
export function resolveTarget(sourcePart: string, target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const segments = folderOf(sourcePart).split('/').filter((segment) => segment !== '');
  for (const segment of target.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') segments.pop();
    else segments.push(segment);
  }
  return segments.join('/');
}

/**
 * The Open Packaging Conventions view of a presentation file: parts by name
 * (inflated from the file and parsed as XML on first use), content types,
 * relationships and the slide order. Showing one slide of a long deck reads
 * only the parts that slide needs.
 */
export class PptxPackage {
  private readonly raw: Map<string, Uint8Array | ZipEntry>;
  private readonly parsed = new Map<string, Document>();

  private constructor(parts: Map<string, Uint8Array | ZipEntry>) {
    this.raw = parts;
  }

  static async load(bytes: Uint8Array): Promise<PptxPackage> {
    const parts = listZip(bytes);
    if (!parts.has(PRESENTATION_PART)) throw new Error('pptx: ppt/presentation.xml not found (not a pptx package)');
    if (!parts.has(CONTENT_TYPES_PART)) throw new Error('pptx: [Content_Types].xml not found (not an OPC package)');
    return new PptxPackage(parts);
  }

  static fromParts(parts: Map<string, Uint8Array>): PptxPackage {
    return new PptxPackage(new Map(parts));
  }

  /** Every part's bytes, parsed documents serialised. */
  snapshotParts(): Map<string, Uint8Array> {
    const out = new Map<string, Uint8Array>();
    for (const name of this.raw.keys()) {
      const doc = this.parsed.get(name);
      out.set(name, doc ? encoder.encode(serializeXml(doc)) : this.rawBytes(name));
    }
    return out;
  }

  /** A part's bytes as stored, inflated (once) if they are still in the file. */
  private rawBytes(name: string): Uint8Array {
    const stored = this.raw.get(name);
    if (!stored) throw new Error(`pptx: part not found: ${name}`);
    if (typeof stored !== 'function') return stored;
    const bytes = stored();
    this.raw.set(name, bytes);
    return bytes;
  }

  partNames(): string[] {
    return [...this.raw.keys()];
  }

  hasPart(name: string): boolean {
    return this.raw.has(name);
  }

  partBytes(name: string): Uint8Array {
    const doc = this.parsed.get(name);
    if (doc) return encoder.encode(serializeXml(doc));
    return this.rawBytes(name);
  }

  setPartBytes(name: string, bytes: Uint8Array): void {
    this.raw.set(name, bytes);
    this.parsed.delete(name);
  }

  deletePart(name: string): void {
    this.raw.delete(name);
    this.parsed.delete(name);
  }

  /** The first `limit` bytes of a part, inflating no more of it than needed when it is still in the file. */
  private headBytes(name: string, limit: number): Uint8Array {
    const stored = this.raw.get(name);
    if (!stored) throw new Error(`pptx: part not found: ${name}`);
    return typeof stored === 'function' ? stored.head(limit) : stored.subarray(0, limit);
  }

  xml(name: string): Document {
    const cached = this.parsed.get(name);
    if (cached) return cached;
    if (!opensRootElement(this.headBytes(name, XML_ROOT_WITHIN_BYTES))) {
      throw new Error(`pptx: ${name} is not an XML document (no root element in its first ${XML_ROOT_WITHIN_BYTES} bytes)`);
    }
    const doc = parseXml(decoder.decode(this.rawBytes(name)));
    this.parsed.set(name, doc);
    return doc;
  }

  setXml(name: string, doc: Document): void {
    this.raw.set(name, new Uint8Array(0));
    this.parsed.set(name, doc);
  }

  contentTypeOf(name: string): string | undefined {
    if (!this.hasPart(CONTENT_TYPES_PART)) return undefined;
    const types = this.xml(CONTENT_TYPES_PART);
    for (const override of descendantsByName(types, NS.ct, 'Override')) {
      if (override.getAttribute('PartName') === `/${name}`) return override.getAttribute('ContentType') ?? undefined;
    }
    const file = name.slice(name.lastIndexOf('/') + 1);
    const dot = file.lastIndexOf('.');
    if (dot < 0) return undefined;
    const extension = file.slice(dot + 1).toLowerCase();
    for (const fallback of descendantsByName(types, NS.ct, 'Default')) {
      if ((fallback.getAttribute('Extension') ?? '').toLowerCase() === extension) {
        return fallback.getAttribute('ContentType') ?? undefined;
      }
    }
    return undefined;
  }

  relationships(name: string): Relationship[] {
    const relsPart = relationshipPartOf(name);
    if (!this.hasPart(relsPart)) return [];
    const doc = this.xml(relsPart);
    return descendantsByName(doc, NS.rel, 'Relationship').map((element) => {
      const target = element.getAttribute('Target') ?? '';
      const external = element.getAttribute('TargetMode') === 'External';
      return {
        id: element.getAttribute('Id') ?? '',
        type: element.getAttribute('Type') ?? '',
        target,
        targetPath: external ? target : resolveTarget(name, target),
      };
    });
  }

  relationshipById(name: string, id: string): Relationship | undefined {
    return this.relationships(name).find((relationship) => relationship.id === id);
  }

  slidePaths(): string[] {
    const presentation = this.xml(PRESENTATION_PART);
    const relationships = this.relationships(PRESENTATION_PART);
    const out: string[] = [];
    for (const sldId of descendantsByName(presentation, NS.p, 'sldId')) {
      const id = sldId.getAttributeNS(NS.r, 'id');
      const relationship = relationships.find((candidate) => candidate.id === id);
      if (relationship && relationship.type === REL_TYPES.slide) out.push(relationship.targetPath);
    }
    return out;
  }

  private firstTargetOfType(name: string, type: string): string | undefined {
    return this.relationships(name).find((relationship) => relationship.type === type)?.targetPath;
  }

  layoutPathFor(name: string): string | undefined {
    return this.firstTargetOfType(name, REL_TYPES.slideLayout);
  }

  masterPathFor(name: string): string | undefined {
    return this.firstTargetOfType(name, REL_TYPES.slideMaster);
  }

  themePathFor(name: string): string | undefined {
    return this.firstTargetOfType(name, REL_TYPES.theme);
  }

  imagePathFor(name: string, id: string): string | undefined {
    const relationship = this.relationshipById(name, id);
    return relationship && relationship.type === REL_TYPES.image ? relationship.targetPath : undefined;
  }

  async save(): Promise<Uint8Array> {
    return writeZip(this.snapshotParts());
  }
}

