import { CONTENT_TYPES_PART, PRESENTATION_PART, PptxPackage, REL_TYPES, relationshipPartOf } from './package';
import { renderSlideSvg, type TextMeasurer } from './render';
import { NS, descendantsByName, elementChildren, firstChildByName, firstDescendantByName, parseXml, serializeXml } from './xml';

/** Addresses a slide, a shape of a slide, or one text run of a shape. */
export interface ShapeHandle {
  partPath: string;
  nodeId: string;
  orderingSlot?: number;
}

export interface ShapeBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type ShapeKind = 'shape' | 'picture' | 'connector' | 'group' | 'graphicFrame';

export interface SlideShape {
  id: string;
  kind: ShapeKind;
  name?: string;
  handle: ShapeHandle;
  bounds?: ShapeBounds;
  editableTransform: boolean;
  editableDelete: boolean;
  textRuns?: Array<{ text: string; handle: ShapeHandle }>;
  editableImageReplacement?: { contentType: string; accept: string };
}

export interface RenderedSlide {
  slideNumber: number;
  svg: string;
  handle: ShapeHandle;
}

export interface TextRunProperties {
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  fontSizePt?: number;
  colorHex?: string;
  typeface?: string;
}

export type ClearableProperty = 'bold' | 'italic' | 'underline' | 'fontSize' | 'color' | 'typeface';

export type PptxCommand =
  | { kind: 'replaceTextRunPlainText'; handle: ShapeHandle; text: string }
  | { kind: 'setTextRunProperties'; handle: ShapeHandle; properties: TextRunProperties }
  | { kind: 'clearTextRunProperties'; handle: ShapeHandle; properties: ClearableProperty[] }
  | { kind: 'setShapeTransform'; handle: ShapeHandle; offsetXEmu: number; offsetYEmu: number; widthEmu: number; heightEmu: number }
  | { kind: 'deleteShape'; handle: ShapeHandle }
  | { kind: 'replaceImage'; handle: ShapeHandle; bytes: Uint8Array }
  | { kind: 'duplicateSlide'; handle: ShapeHandle }
  | { kind: 'deleteSlide'; handle: ShapeHandle };

export interface PptxHistory {
  canUndo: boolean;
  canRedo: boolean;
  undoDepth: number;
  redoDepth: number;
}

export interface PptxSessionOptions {
  measure?: TextMeasurer;
  maxUndoDepth?: number;
  lazy?: boolean;
}

export interface TextBoxOptions {
  xEmu?: number;
  yEmu?: number;
  widthEmu?: number;
  heightEmu?: number;
  text?: string;
}

const SLIDE_HANDLE_ID = '#slide';
const SLIDE_CONTENT_TYPE = 'application/vnd.openxmlformats-officedocument.presentationml.slide+xml';
const NOTES_CONTENT_TYPE = 'application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml';
const EMU_PER_PX = 9525;

const KINDS: Record<string, ShapeKind> = {
  sp: 'shape',
  pic: 'picture',
  cxnSp: 'connector',
  grpSp: 'group',
  graphicFrame: 'graphicFrame',
};

const ACCEPT: Record<string, string> = {
  'image/png': 'image/png,.png',
  'image/jpeg': 'image/jpeg,.jpg,.jpeg',
  'image/gif': 'image/gif,.gif',
  'image/bmp': 'image/bmp,.bmp',
  'image/tiff': 'image/tiff,.tif,.tiff',
  'image/webp': 'image/webp,.webp',
};


function shapeTree(doc: Document): Element | undefined {
  return firstDescendantByName(doc, NS.p, 'spTree');
}

function shapeId(element: Element): string | null {
  return firstDescendantByName(element, NS.p, 'cNvPr')?.getAttribute('id') ?? null;
}

function emu(element: Element | undefined, name: string): number {
  const value = Number(element?.getAttribute(name) ?? 0);
  return Number.isFinite(value) ? value : 0;
}

function transformOf(element: Element, kind: ShapeKind): Element | undefined {
  if (kind === 'graphicFrame') return firstChildByName(element, NS.p, 'xfrm');
  const properties = firstChildByName(element, NS.p, 'spPr') ?? firstChildByName(element, NS.p, 'grpSpPr');
  return firstChildByName(properties, NS.a, 'xfrm');
}

function boundsOf(xfrm: Element | undefined): ShapeBounds | undefined {
  if (!xfrm) return undefined;
  const off = firstChildByName(xfrm, NS.a, 'off');
  const ext = firstChildByName(xfrm, NS.a, 'ext');
  return {
    x: emu(off, 'x') / EMU_PER_PX,
    y: emu(off, 'y') / EMU_PER_PX,
    width: emu(ext, 'cx') / EMU_PER_PX,
    height: emu(ext, 'cy') / EMU_PER_PX,
  };
}

function runsOf(shape: Element): Element[] {
  const body = firstChildByName(shape, NS.p, 'txBody');
  return body ? descendantsByName(body, NS.a, 'r') : [];
}

function ensureFirstChild(parent: Element, namespace: string, qualifiedName: string): Element {
  const localName = qualifiedName.slice(qualifiedName.indexOf(':') + 1);
  const existing = firstChildByName(parent, namespace, localName);
  if (existing) return existing;
  const created = parent.ownerDocument.createElementNS(namespace, qualifiedName);
  parent.insertBefore(created, parent.firstChild);
  return created;
}

function createChild(parent: Element, namespace: string, qualifiedName: string, attributes: Record<string, string> = {}): Element {
  const element = parent.ownerDocument.createElementNS(namespace, qualifiedName);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  parent.appendChild(element);
  return element;
}

/**
 * Reads and edits one presentation: renders slides (cached per number),
 * lists shapes with handles, applies commands to the slide XML with
 * whole-package snapshots for undo and redo, and saves.
 */
export class PptxEditorSession {
  private pkg: PptxPackage;
  private readonly measure?: TextMeasurer;
  private readonly maxUndoDepth: number;
  private readonly lazy: boolean;
  private readonly cache = new Map<number, RenderedSlide>();
  private undoStack: Array<Map<string, Uint8Array>> = [];
  private redoStack: Array<Map<string, Uint8Array>> = [];
  /** The revision of the package as it is now, and those of the snapshots on the two stacks. */
  private current = 0;
  private nextRevision = 1;
  private undoRevisions: number[] = [];
  private redoRevisions: number[] = [];
  private selected: ShapeHandle | undefined;

  private constructor(pkg: PptxPackage, options: PptxSessionOptions) {
    this.pkg = pkg;
    this.measure = options.measure;
    this.maxUndoDepth = options.maxUndoDepth ?? 50;
    this.lazy = options.lazy ?? false;
  }

  static async create(bytes: Uint8Array, options: PptxSessionOptions = {}): Promise<PptxEditorSession> {
    const session = new PptxEditorSession(await PptxPackage.load(bytes), options);
    session.renderIfEager();
    return session;
  }

  get slideCount(): number {
    return this.pkg.slidePaths().length;
  }

  get slides(): RenderedSlide[] {
    const out: RenderedSlide[] = [];
    for (let n = 1; n <= this.slideCount; n++) out.push(this.renderSlide(n));
    return out;
  }

  get history(): PptxHistory {
    return {
      canUndo: this.undoStack.length > 0,
      canRedo: this.redoStack.length > 0,
      undoDepth: this.undoStack.length,
      redoDepth: this.redoStack.length,
    };
  }

  /**
   * Names the package's content: every change gives a new revision, undo and redo bring back the
   * revision of the state they restore. "Unsaved changes" compares it with the revision saved.
   */
  get revision(): number {
    return this.current;
  }

  get selection(): { shapeHandle: ShapeHandle } | undefined {
    return this.selected ? { shapeHandle: this.selected } : undefined;
  }

  renderSlide(n: number): RenderedSlide {
    const cached = this.cache.get(n);
    if (cached) return cached;
    const path = this.pkg.slidePaths()[n - 1];
    if (!path || !Number.isInteger(n)) throw new Error(`pptx session: slide ${n} not found`);
    const rendered = {
      slideNumber: n,
      svg: renderSlideSvg(this.pkg, path, { measure: this.measure }),
      handle: { partPath: path, nodeId: SLIDE_HANDLE_ID },
    };
    this.cache.set(n, rendered);
    return rendered;
  }

  async *renderSlides(): AsyncGenerator<RenderedSlide> {
    for (let n = 1; n <= this.slideCount; n++) {
      yield this.renderSlide(n);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }

  shapes(n: number): SlideShape[] {
    const path = this.pkg.slidePaths()[n - 1];
    if (!path || !this.pkg.hasPart(path)) return [];
    const tree = shapeTree(this.pkg.xml(path));
    if (!tree) return [];
    const out: SlideShape[] = [];
    for (const element of elementChildren(tree)) {
      const kind = element.namespaceURI === NS.p ? KINDS[element.localName] : undefined;
      const cNvPr = firstDescendantByName(element, NS.p, 'cNvPr');
      const id = cNvPr?.getAttribute('id');
      if (!kind || !cNvPr || !id) continue;
      const handle = { partPath: path, nodeId: id };
      const bounds = boundsOf(transformOf(element, kind));
      const shape: SlideShape = {
        id,
        kind,
        name: cNvPr.getAttribute('name') ?? undefined,
        handle,
        bounds,
        editableTransform: bounds !== undefined && kind !== 'graphicFrame',
        editableDelete: true,
      };
      if (kind === 'shape' || kind === 'connector') {
        shape.textRuns = runsOf(element).map((run, slot) => ({
          text: firstChildByName(run, NS.a, 't')?.textContent ?? '',
          handle: { ...handle, orderingSlot: slot },
        }));
      }
      if (kind === 'picture') {
        const embed = firstChildByName(firstChildByName(element, NS.p, 'blipFill'), NS.a, 'blip')?.getAttributeNS(NS.r, 'embed');
        const image = embed ? this.pkg.imagePathFor(path, embed) : undefined;
        const contentType = image && this.pkg.hasPart(image) ? this.pkg.contentTypeOf(image) : undefined;
        if (contentType) shape.editableImageReplacement = { contentType, accept: ACCEPT[contentType] ?? contentType };
      }
      out.push(shape);
    }
    return out;
  }

  selectShape(handle: ShapeHandle | undefined): void {
    this.selected = handle;
  }

  async apply(command: PptxCommand): Promise<void> {
    this.change(() => this.edit(command));
  }

  async addTextBox(slideNumber = 1, options: TextBoxOptions = {}): Promise<void> {
    const path = this.pkg.slidePaths()[slideNumber - 1];
    if (!path) throw new Error(`pptx session: slide ${slideNumber} not found`);
    let added: string | undefined;
    this.change(() => {
      added = this.insertTextBox(path, options);
    });
    if (added) this.selected = { partPath: path, nodeId: added };
  }

  async undo(): Promise<void> {
    const previous = this.undoStack.pop();
    if (!previous) return;
    this.redoStack.push(this.pkg.snapshotParts());
    this.redoRevisions.push(this.current);
    this.current = this.undoRevisions.pop() ?? 0;
    this.restore(previous);
  }

  async redo(): Promise<void> {
    const next = this.redoStack.pop();
    if (!next) return;
    this.undoStack.push(this.pkg.snapshotParts());
    this.undoRevisions.push(this.current);
    this.current = this.redoRevisions.pop() ?? 0;
    this.restore(next);
  }

  async save(): Promise<{ ok: true; pptx: Uint8Array; history: PptxHistory }> {
    return { ok: true, pptx: await this.pkg.save(), history: this.history };
  }

  // -------------------------------------------------------------------------

  private renderIfEager(): void {
    if (!this.lazy) void this.slides;
  }

  private restore(parts: Map<string, Uint8Array>): void {
    this.pkg = PptxPackage.fromParts(parts);
    this.cache.clear();
    this.renderIfEager();
  }

  private change(edit: () => void): void {
    const snapshot = this.pkg.snapshotParts();
    try {
      edit();
    } catch (error) {
      this.pkg = PptxPackage.fromParts(snapshot);
      this.cache.clear();
      throw error;
    }
    this.undoStack.push(snapshot);
    this.undoRevisions.push(this.current);
    this.current = this.nextRevision++;
    while (this.undoStack.length > this.maxUndoDepth) {
      this.undoStack.shift();
      this.undoRevisions.shift();
    }
    this.redoStack = [];
    this.redoRevisions = [];
    this.cache.clear();
    this.renderIfEager();
  }

  private findShape(handle: ShapeHandle): Element {
    const notFound = () => new Error(`pptx edit: shape not found (id=${handle.nodeId} in ${handle.partPath})`);
    if (!this.pkg.hasPart(handle.partPath)) throw notFound();
    const tree = shapeTree(this.pkg.xml(handle.partPath));
    const shape = tree ? elementChildren(tree).find((child) => shapeId(child) === handle.nodeId) : undefined;
    if (!shape) throw notFound();
    return shape;
  }

  private findRun(handle: ShapeHandle): Element {
    const slot = handle.orderingSlot ?? 0;
    const run = runsOf(this.findShape(handle))[slot];
    if (!run) throw new Error(`pptx edit: text run not found (slot=${slot})`);
    return run;
  }

  private edit(command: PptxCommand): void {
    switch (command.kind) {
      case 'replaceTextRunPlainText': {
        const run = this.findRun(command.handle);
        const text = firstChildByName(run, NS.a, 't') ?? createChild(run, NS.a, 'a:t');
        text.textContent = command.text;
        return;
      }
      case 'setTextRunProperties':
        return this.setRunProperties(this.findRun(command.handle), command.properties);
      case 'clearTextRunProperties': {
        const properties = firstChildByName(this.findRun(command.handle), NS.a, 'rPr');
        if (!properties) return;
        for (const name of command.properties) {
          if (name === 'bold') properties.removeAttribute('b');
          else if (name === 'italic') properties.removeAttribute('i');
          else if (name === 'underline') properties.removeAttribute('u');
          else if (name === 'fontSize') properties.removeAttribute('sz');
          else if (name === 'color') for (const fill of elementChildren(properties)) removeIf(fill, 'solidFill');
          else if (name === 'typeface') firstChildByName(properties, NS.a, 'latin')?.remove();
        }
        return;
      }
      case 'setShapeTransform': {
        const shape = this.findShape(command.handle);
        const properties = firstChildByName(shape, NS.p, 'spPr') ?? firstChildByName(shape, NS.p, 'grpSpPr');
        if (!properties) throw new Error('pptx edit: shape has no spPr');
        const xfrm = ensureFirstChild(properties, NS.a, 'a:xfrm');
        const off = ensureFirstChild(xfrm, NS.a, 'a:off');
        const ext = firstChildByName(xfrm, NS.a, 'ext') ?? createChild(xfrm, NS.a, 'a:ext');
        off.setAttribute('x', String(Math.round(command.offsetXEmu)));
        off.setAttribute('y', String(Math.round(command.offsetYEmu)));
        ext.setAttribute('cx', String(Math.round(command.widthEmu)));
        ext.setAttribute('cy', String(Math.round(command.heightEmu)));
        return;
      }
      case 'deleteShape':
        this.findShape(command.handle).remove();
        return;
      case 'replaceImage': {
        const shape = this.findShape(command.handle);
        const embed = firstChildByName(firstChildByName(shape, NS.p, 'blipFill'), NS.a, 'blip')?.getAttributeNS(NS.r, 'embed');
        const image = embed ? this.pkg.imagePathFor(command.handle.partPath, embed) : undefined;
        if (!image) throw new Error('pptx edit: picture has no image relationship');
        if (!this.pkg.hasPart(image)) throw new Error('pptx edit: image part not found');
        this.pkg.setPartBytes(image, command.bytes.slice());
        return;
      }
      case 'duplicateSlide':
        return this.duplicateSlide(command.handle.partPath);
      case 'deleteSlide':
        return this.deleteSlide(command.handle.partPath);
    }
  }

  private setRunProperties(run: Element, properties: TextRunProperties): void {
    const rPr = ensureFirstChild(run, NS.a, 'a:rPr');
    if (properties.bold !== undefined) rPr.setAttribute('b', properties.bold ? '1' : '0');
    if (properties.italic !== undefined) rPr.setAttribute('i', properties.italic ? '1' : '0');
    if (properties.underline !== undefined) rPr.setAttribute('u', properties.underline ? 'sng' : 'none');
    if (properties.fontSizePt !== undefined) rPr.setAttribute('sz', String(Math.round(properties.fontSizePt * 100)));
    if (properties.colorHex !== undefined) {
      for (const child of elementChildren(rPr)) removeIf(child, 'solidFill');
      const fill = rPr.ownerDocument.createElementNS(NS.a, 'a:solidFill');
      const color = createChild(fill, NS.a, 'a:srgbClr');
      color.setAttribute('val', properties.colorHex.replace('#', '').toUpperCase());
      rPr.insertBefore(fill, rPr.firstChild);
    }
    if (properties.typeface !== undefined) {
      const latin = firstChildByName(rPr, NS.a, 'latin') ?? createChild(rPr, NS.a, 'a:latin');
      latin.setAttribute('typeface', properties.typeface);
    }
  }

  private insertTextBox(path: string, options: TextBoxOptions): string {
    const doc = this.pkg.xml(path);
    const tree = shapeTree(doc);
    if (!tree) throw new Error('pptx edit: slide has no spTree');
    let largest = 0;
    for (const cNvPr of descendantsByName(doc, NS.p, 'cNvPr')) {
      const value = Number(cNvPr.getAttribute('id'));
      if (Number.isFinite(value)) largest = Math.max(largest, value);
    }
    const id = String(Math.max(2, largest + 1));
    const sp = createChild(tree, NS.p, 'p:sp');
    const nvSpPr = createChild(sp, NS.p, 'p:nvSpPr');
    createChild(nvSpPr, NS.p, 'p:cNvPr', { id, name: `TextBox ${id}` });
    createChild(nvSpPr, NS.p, 'p:cNvSpPr', { txBox: '1' });
    createChild(nvSpPr, NS.p, 'p:nvPr');
    const spPr = createChild(sp, NS.p, 'p:spPr');
    const xfrm = createChild(spPr, NS.a, 'a:xfrm');
    createChild(xfrm, NS.a, 'a:off', { x: String(options.xEmu ?? 914_400), y: String(options.yEmu ?? 914_400) });
    createChild(xfrm, NS.a, 'a:ext', { cx: String(options.widthEmu ?? 2_743_200), cy: String(options.heightEmu ?? 685_800) });
    const geometry = createChild(spPr, NS.a, 'a:prstGeom', { prst: 'rect' });
    createChild(geometry, NS.a, 'a:avLst');
    createChild(spPr, NS.a, 'a:noFill');
    const body = createChild(sp, NS.p, 'p:txBody');
    createChild(body, NS.a, 'a:bodyPr', { wrap: 'square' });
    const paragraph = createChild(body, NS.a, 'a:p');
    const run = createChild(paragraph, NS.a, 'a:r');
    createChild(run, NS.a, 'a:rPr', { lang: 'ja-JP' });
    createChild(run, NS.a, 'a:t').textContent = options.text ?? 'New text box';
    return id;
  }

  private duplicateSlide(source: string): void {
    let largest = 0;
    for (const path of this.pkg.slidePaths()) {
      const match = /slide(\d+)\.xml$/.exec(path);
      if (match) largest = Math.max(largest, Number(match[1]));
    }
    const number = largest + 1;
    const target = `ppt/slides/slide${number}.xml`;
    this.pkg.setXml(target, parseXml(serializeXml(this.pkg.xml(source))));
    const sourceRels = relationshipPartOf(source);
    if (this.pkg.hasPart(sourceRels)) this.pkg.setPartBytes(relationshipPartOf(target), this.pkg.partBytes(sourceRels).slice());
    this.addContentType(target, SLIDE_CONTENT_TYPE);
    this.copyNotesSlide(source, target, number);

    const relsPart = relationshipPartOf(PRESENTATION_PART);
    const rels = this.pkg.xml(relsPart);
    let maxRel = 0;
    for (const relationship of descendantsByName(rels, NS.rel, 'Relationship')) {
      const match = /^rId(\d+)$/.exec(relationship.getAttribute('Id') ?? '');
      if (match) maxRel = Math.max(maxRel, Number(match[1]));
    }
    const relId = `rId${maxRel + 1}`;
    const relationship = rels.createElementNS(NS.rel, 'Relationship');
    relationship.setAttribute('Id', relId);
    relationship.setAttribute('Type', REL_TYPES.slide);
    relationship.setAttribute('Target', `slides/slide${number}.xml`);
    rels.documentElement.appendChild(relationship);

    const presentation = this.pkg.xml(PRESENTATION_PART);
    const list = firstDescendantByName(presentation, NS.p, 'sldIdLst');
    if (!list) throw new Error('pptx edit: presentation has no sldIdLst');
    const entries = descendantsByName(list, NS.p, 'sldId');
    const largestId = entries.reduce((max, entry) => Math.max(max, Number(entry.getAttribute('id')) || 0), 0);
    const entry = presentation.createElementNS(NS.p, 'p:sldId');
    entry.setAttribute('id', String(Math.max(255, largestId) + 1));
    entry.setAttributeNS(NS.r, 'r:id', relId);
    const sourceRelIds = new Set(
      this.pkg
        .relationships(PRESENTATION_PART)
        .filter((candidate) => candidate.type === REL_TYPES.slide && candidate.targetPath === source)
        .map((candidate) => candidate.id),
    );
    const after = entries.find((candidate) => sourceRelIds.has(candidate.getAttributeNS(NS.r, 'id') ?? ''));
    if (after) after.after(entry);
    else list.appendChild(entry);
  }

  /** The notes slide a slide points to, when the package holds it. */
  private notesSlideOf(slide: string): string | undefined {
    const notes = this.pkg.relationships(slide).find((candidate) => candidate.type === REL_TYPES.notesSlide)?.targetPath;
    return notes && this.pkg.hasPart(notes) ? notes : undefined;
  }

  private addContentType(part: string, contentType: string): void {
    const types = this.pkg.xml(CONTENT_TYPES_PART);
    const override = types.createElementNS(NS.ct, 'Override');
    override.setAttribute('PartName', `/${part}`);
    override.setAttribute('ContentType', contentType);
    types.documentElement.appendChild(override);
  }

  /** Points `relsPart`'s relationships of `type` at `target` instead. */
  private retarget(relsPart: string, type: string, target: string): void {
    for (const element of descendantsByName(this.pkg.xml(relsPart), NS.rel, 'Relationship')) {
      if (element.getAttribute('Type') === type) element.setAttribute('Target', target);
    }
  }

  /** A duplicated slide gets a notes slide of its own: a copy of the source's, pointing back at the copy. */
  private copyNotesSlide(source: string, target: string, slideNumber: number): void {
    const notes = this.notesSlideOf(source);
    if (!notes) return;
    let largest = 0;
    for (const name of this.pkg.partNames()) {
      const match = /^ppt\/notesSlides\/notesSlide(\d+)\.xml$/.exec(name);
      if (match) largest = Math.max(largest, Number(match[1]));
    }
    const copy = `ppt/notesSlides/notesSlide${largest + 1}.xml`;
    this.pkg.setPartBytes(copy, this.pkg.partBytes(notes).slice());
    const notesRels = relationshipPartOf(notes);
    if (this.pkg.hasPart(notesRels)) {
      this.pkg.setPartBytes(relationshipPartOf(copy), this.pkg.partBytes(notesRels).slice());
      this.retarget(relationshipPartOf(copy), REL_TYPES.slide, `../slides/slide${slideNumber}.xml`);
    }
    this.retarget(relationshipPartOf(target), REL_TYPES.notesSlide, `../notesSlides/notesSlide${largest + 1}.xml`);
    this.addContentType(copy, this.pkg.contentTypeOf(notes) ?? NOTES_CONTENT_TYPE);
  }

  private removeContentType(part: string): void {
    for (const override of descendantsByName(this.pkg.xml(CONTENT_TYPES_PART), NS.ct, 'Override')) {
      if (override.getAttribute('PartName') === `/${part}`) override.remove();
    }
  }

  private deleteSlide(slide: string): void {
    const relationship = this.pkg
      .relationships(PRESENTATION_PART)
      .find((candidate) => candidate.type === REL_TYPES.slide && candidate.targetPath === slide);
    if (!relationship) throw new Error(`pptx edit: slide not in presentation: ${slide}`);
    for (const entry of descendantsByName(this.pkg.xml(PRESENTATION_PART), NS.p, 'sldId')) {
      if (entry.getAttributeNS(NS.r, 'id') === relationship.id) entry.remove();
    }
    for (const element of descendantsByName(this.pkg.xml(relationshipPartOf(PRESENTATION_PART)), NS.rel, 'Relationship')) {
      if (element.getAttribute('Id') === relationship.id) element.remove();
    }
    // The slide's notes go with it (nothing else points to a notes slide).
    const notes = this.notesSlideOf(slide);
    if (notes) {
      this.removeContentType(notes);
      this.pkg.deletePart(relationshipPartOf(notes));
      this.pkg.deletePart(notes);
    }
    this.removeContentType(slide);
    this.pkg.deletePart(relationshipPartOf(slide));
    this.pkg.deletePart(slide);
  }
}

function removeIf(element: Element, localName: string): void {
  if (element.namespaceURI === NS.a && element.localName === localName) element.remove();
}

/** Loads a presentation into an editing session. */
export function createPptxEditorSession(bytes: Uint8Array, options: PptxSessionOptions = {}): Promise<PptxEditorSession> {
  return PptxEditorSession.create(bytes, options);
}

