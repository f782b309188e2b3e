import { useEffect, useState } from 'react';
import { useLocale } from 'use-intl';

export function formatMessageTime(iso: string, withDate: boolean, locale: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const options: Intl.DateTimeFormatOptions = withDate
    ? { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }
    : { hour: '2-digit', minute: '2-digit' };
  return new Intl.DateTimeFormat(locale, options).format(at);
}

/** A message's time in the user's locale; labelled after mounting, so the first paint is the same everywhere. */
export function MessageTime({ iso, withDate = false, className }: { iso: string; withDate?: boolean; className?: string }) {
  const locale = useLocale();
  const [label, setLabel] = useState('');
  useEffect(() => setLabel(formatMessageTime(iso, withDate, locale)), [iso, withDate, locale]);
  return (
    <time dateTime={iso} className={className}>
      {label}
    </time>
  );
}
