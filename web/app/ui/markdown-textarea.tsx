import { useState, type ChangeEvent, type ComponentProps, type ReactNode } from 'react';
import Markdown from 'react-markdown';
import { useTranslations } from 'use-intl';
import { Button } from './button';
import { cn } from './cn';
import { Textarea } from './inputs';

export type MarkdownTextareaProps = Omit<ComponentProps<'textarea'>, 'value' | 'defaultValue'> & {
  value?: string;
  defaultValue?: string;
  /** Renders the preview; plain Markdown rendering without it. */
  renderPreview?(markdown: string): ReactNode;
};

/** A textarea with write and preview modes; controlled or uncontrolled. */
export function MarkdownTextarea({ value, defaultValue = '', onChange, renderPreview, className, ...props }: MarkdownTextareaProps) {
  const t = useTranslations('common');
  const [mode, setMode] = useState<'write' | 'preview'>('write');
  const [ownValue, setOwnValue] = useState(defaultValue);
  const text = value ?? ownValue;
  const change = (event: ChangeEvent<HTMLTextAreaElement>) => {
    if (value === undefined) setOwnValue(event.target.value);
    onChange?.(event);
  };
  const toggle = (target: 'write' | 'preview', label: string) => (
    <Button
      type="button"
      size="sm"
      variant={mode === target ? 'secondary' : 'ghost'}
      aria-pressed={mode === target}
      onClick={() => setMode(target)}
    >
      {label}
    </Button>
  );

  return (
    <div data-slot="markdown-textarea" className={cn('flex flex-col gap-2', className)}>
      <div className="flex gap-1">
        {toggle('write', t('markdownWrite'))}
        {toggle('preview', t('markdownPreview'))}
      </div>
      {mode === 'write' ? (
        <Textarea value={text} onChange={change} {...props} />
      ) : (
        <div
          data-slot="markdown-preview"
          className="min-h-20 max-h-80 overflow-y-auto rounded-md border border-input px-3 py-2 text-sm [&_a]:text-primary [&_code]:font-mono [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1 [&_ul]:list-disc [&_ul]:pl-5"
        >
          {text.trim() === '' ? (
            <span className="text-muted-foreground">{t('nothingToPreview')}</span>
          ) : renderPreview ? (
            renderPreview(text)
          ) : (
            <Markdown>{text}</Markdown>
          )}
        </div>
      )}
    </div>
  );
}
