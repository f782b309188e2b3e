import type { ComponentType, ReactNode } from 'react';
import { LocaleSwitcher } from '../i18n/locale-switcher';

export interface BrandFact {
  key: string;
  Icon: ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  text: string;
}

/**
 * The two-panel screen of a user who is not in the app yet (welcome, account
 * set-up): the brand panel with its title and facts, the given content beside it.
 */
export function BrandLayout(props: {
  slot: string;
  title: string;
  sub: string;
  facts: readonly BrandFact[];
  children: ReactNode;
  attributes?: Record<`data-${string}`, string>;
}) {
  return (
    <div data-slot={props.slot} {...props.attributes} className="relative flex min-h-dvh items-center justify-center bg-background p-6">
      <div className="absolute right-4 top-4">
        <LocaleSwitcher />
      </div>
      <div className="grid w-full max-w-4xl overflow-hidden rounded-xl border border-border bg-card shadow-lg md:grid-cols-2">
        <section className="flex flex-col gap-6 bg-panel2 p-8">
          <div className="flex items-center gap-2">
            <span className="grid size-8 place-items-center rounded-md bg-primary text-sm font-bold text-primary-foreground" aria-hidden>
              V
            </span>
            <span className="text-lg font-semibold">Vexlor</span>
          </div>
          <div className="flex flex-col gap-2">
            <h1 className="text-2xl font-semibold leading-tight">{props.title}</h1>
            <p className="text-sm text-muted-foreground">{props.sub}</p>
          </div>
          <ul className="flex flex-col gap-3 text-sm">
            {props.facts.map(({ key, Icon, text }) => (
              <li key={key} className="flex items-center gap-2">
                <Icon className="size-4 text-primary" aria-hidden />
                {text}
              </li>
            ))}
          </ul>
        </section>
        <section className="flex flex-col gap-5 p-8">{props.children}</section>
      </div>
    </div>
  );
}
