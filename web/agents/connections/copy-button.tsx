// A value to copy: one truncated monospace line and a button that puts it on the clipboard.
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../app/ui/button';

export const COPIED_MS = 1500;

/** Writes the value to the clipboard without waiting for the outcome, then shows a check mark for a moment. */
export function CopyButton({ value, label }: { value: string; label: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = () => {
    try {
      // A refused clipboard is not reported: the user can still select the text.
      void navigator.clipboard?.writeText(value).catch(() => {});
    } catch {
      // No clipboard at all: nothing to report either.
    }
    setCopied(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };
  return (
    <Button type="button" variant="ghost" size="icon" className="size-8" aria-label={label} title={label} data-copied={copied ? 'true' : undefined} onClick={copy}>
      {copied ? <Check className="size-4 text-emerald-600" aria-hidden /> : <Copy className="size-4" aria-hidden />}
    </Button>
  );
}

export function CopyField({ value, label }: { value: string; label: string }) {
  return (
    <div data-slot="copy-field" className="flex min-w-0 items-center gap-1 rounded-md border border-border bg-muted/40 pl-3">
      <code className="min-w-0 flex-1 truncate font-mono text-xs" title={value}>
        {value}
      </code>
      <CopyButton value={value} label={label} />
    </div>
  );
}
