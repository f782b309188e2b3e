import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { stripDocsPrefix } from '../../app/docs/paths';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label } from '../../app/ui/inputs';
import { anchorSlug, anchorTag, buildDocLink, docOutline, type OutlineEntry } from './outline';
import { candidateMatches, type WikilinkCandidate } from './wikilinks';

const MAX_DOC_RESULTS = 30;

interface Page {
  title: string;
  path: string;
  body: string;
  self: boolean;
}

export interface DocLinkDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  candidates: readonly WikilinkCandidate[];
  currentDoc: { path: string; body: string };
  initialLabel?: string;
  onInsert(text: string): void;
}

/** Picks a page, and a section of it, and writes the link. */
export function DocLinkDialog({ open, onOpenChange, candidates, currentDoc, initialLabel = '', onInsert }: DocLinkDialogProps) {
  const t = useTranslations('DocEditor');
  return open ? (
    <DocLinkForm key={String(open)} t={t} open={open} onOpenChange={onOpenChange} candidates={candidates} currentDoc={currentDoc} initialLabel={initialLabel} onInsert={onInsert} />
  ) : null;
}

function DocLinkForm({
  t,
  open,
  onOpenChange,
  candidates,
  currentDoc,
  initialLabel,
  onInsert,
}: DocLinkDialogProps & { t: ReturnType<typeof useTranslations<'DocEditor'>>; initialLabel: string }) {
  const [label, setLabel] = useState(initialLabel);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState<Page | null>(null);
  // undefined: nothing chosen; null: the top of the page.
  const [section, setSection] = useState<OutlineEntry | null | undefined>(undefined);
  const docs = useMemo(() => {
    const out: WikilinkCandidate[] = [];
    for (const candidate of candidates) {
      if (out.length >= MAX_DOC_RESULTS) break;
      if (candidate.path && candidate.path !== currentDoc.path && candidateMatches(candidate, search)) out.push(candidate);
    }
    return out;
  }, [candidates, currentDoc.path, search]);
  const outline = useMemo(() => (page ? docOutline(page.body) : []), [page]);
  const ready = page !== null && (!page.self || Boolean(section));
  const submit = () => {
    if (!page || (page.self && !section)) return;
    onInsert(buildDocLink({ target: { title: page.title, path: page.path }, sourcePath: currentDoc.path, section: section ?? null, label }));
    onOpenChange(false);
  };
  const choose = (next: Page) => {
    setPage(next);
    setSection(next.self ? undefined : null);
  };
  const row = 'block w-full rounded px-2 py-1 text-left text-sm hover:bg-[color-mix(in_oklab,var(--foreground)_6%,transparent)] aria-selected:bg-[color-mix(in_oklab,var(--primary)_15%,transparent)]';
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('docLinkTitle')}
      subtitle={t('docLinkSubtitle')}
      width={480}
      submitLabel={t('docLinkInsert')}
      submitDisabled={!ready}
      onSubmit={submit}
    >
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <Label htmlFor="doc-link-label">{t('docLinkLabel')}</Label>
          <Input id="doc-link-label" value={label} placeholder={t('docLinkLabelPlaceholder')} onChange={(e) => setLabel(e.target.value)} />
        </div>
        {page === null ? (
          <>
            <Input aria-label={t('docLinkSearchPlaceholder')} value={search} placeholder={t('docLinkSearchPlaceholder')} onChange={(e) => setSearch(e.target.value)} />
            <div role="listbox" className="max-h-64 overflow-auto">
              <button type="button" role="option" aria-selected={false} className={row} onClick={() => choose({ title: '', path: currentDoc.path, body: currentDoc.body, self: true })}>
                {t('docLinkThisPage')}
              </button>
              {docs.map((doc) => (
                <button key={doc.path} type="button" role="option" aria-selected={false} className={row} onClick={() => choose({ title: doc.title, path: doc.path, body: doc.body, self: false })}>
                  <span className="font-medium">{doc.title}</span> <span className="text-xs opacity-60">{stripDocsPrefix(doc.path)}</span>
                </button>
              ))}
              {docs.length === 0 ? <p className="px-2 py-1 text-sm opacity-60">{t('docLinkNoResults')}</p> : null}
            </div>
          </>
        ) : (
          <>
            <button type="button" className="self-start text-sm underline" onClick={() => setPage(null)}>
              {t('docLinkBack')}
            </button>
            <div role="listbox" className="max-h-64 overflow-auto">
              {!page.self ? (
                <button type="button" role="option" aria-selected={section === null} className={row} onClick={() => setSection(null)}>
                  {t('docLinkWholePage')}
                </button>
              ) : null}
              {outline.map((entry) => (
                <button
                  key={`${entry.kind}:${entry.anchor}`}
                  type="button"
                  role="option"
                  aria-selected={section?.anchor === entry.anchor}
                  className={row}
                  style={{ paddingLeft: 10 + 12 * Math.max(0, entry.level - 1) }}
                  onClick={() => setSection(entry)}
                >
                  {entry.kind === 'anchor' ? `#${entry.label}` : entry.label}
                </button>
              ))}
              {outline.length === 0 ? <p className="px-2 py-1 text-sm opacity-60">{t('docLinkNoSections')}</p> : null}
            </div>
          </>
        )}
      </div>
    </FormDialog>
  );
}

export interface AnchorDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  docBody: string;
  onInsert(text: string): void;
}

/** Names a link target at the cursor. */
export function AnchorDialog({ open, onOpenChange, docBody, onInsert }: AnchorDialogProps) {
  const t = useTranslations('DocEditor');
  const [name, setName] = useState('');
  const slug = anchorSlug(name);
  const taken = useMemo(() => new Set(docOutline(docBody).map((entry) => entry.anchor)), [docBody]);
  const duplicate = slug !== '' && taken.has(slug);
  const submit = () => {
    const tag = anchorTag(name);
    if (!tag || duplicate) return;
    onInsert(tag);
    setName('');
    onOpenChange(false);
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('anchorTitle')}
      subtitle={t('anchorSubtitle')}
      width={440}
      submitLabel={t('anchorInsert')}
      submitDisabled={slug === '' || duplicate}
      onSubmit={submit}
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="anchor-name">{t('anchorNameLabel')}</Label>
        <Input id="anchor-name" autoFocus value={name} placeholder={t('anchorNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
        {slug !== '' ? <p className="text-sm">{t('anchorPreview', { anchor: slug })}</p> : null}
        {duplicate ? (
          <p role="alert" className="text-sm text-[var(--destructive,#dc2626)]">
            {t('anchorDuplicate')}
          </p>
        ) : null}
        <p className="text-xs opacity-70">{t('anchorHint')}</p>
      </div>
    </FormDialog>
  );
}
