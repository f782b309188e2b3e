import * as DialogPrimitive from '@radix-ui/react-dialog';
import { Loader2Icon } from 'lucide-react';
import type { FormEvent, ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { Button, type ButtonProps } from './button';
import { DialogOverlay } from './dialog';

export interface FormDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  subtitle?: ReactNode;
  width?: number;
  cancelLabel?: ReactNode;
  submitLabel?: ReactNode;
  submitDisabled?: boolean;
  submitVariant?: ButtonProps['variant'];
  onSubmit?(): void;
  busy?: boolean;
  busyLabel?: ReactNode;
  footerLeft?: ReactNode;
  children?: ReactNode;
}

/** The dialog of every create and edit form. While busy nothing closes it. */
export function FormDialog({
  open,
  onOpenChange,
  title,
  subtitle,
  width = 520,
  cancelLabel,
  submitLabel,
  submitDisabled = false,
  submitVariant = 'default',
  onSubmit,
  busy = false,
  busyLabel,
  footerLeft,
  children,
}: FormDialogProps) {
  const t = useTranslations('common');
  const hasSubmit = submitLabel !== undefined && onSubmit !== undefined;
  const requestOpenChange = (next: boolean) => {
    if (busy && !next) return;
    onOpenChange(next);
  };
  const blockWhileBusy = (event: Event) => {
    if (busy) event.preventDefault();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy && !submitDisabled) onSubmit?.();
  };

  return (
    <DialogPrimitive.Root open={open} onOpenChange={requestOpenChange}>
      <DialogPrimitive.Portal>
        <DialogOverlay />
        <DialogPrimitive.Content
          data-slot="form-dialog"
          aria-busy={busy}
          // Radix links the subtitle itself; without one there is nothing to describe.
          {...(subtitle === undefined && { 'aria-describedby': undefined })}
          onEscapeKeyDown={blockWhileBusy}
          onPointerDownOutside={blockWhileBusy}
          onInteractOutside={blockWhileBusy}
          style={{ width, maxWidth: 'calc(100vw - 40px)' }}
          className="fixed left-1/2 top-1/2 z-50 flex -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-lg border border-border bg-card text-foreground shadow-lg outline-none"
        >
          <form onSubmit={submit} className="flex min-h-0 flex-col">
            <header data-slot="form-dialog-header" className="flex flex-col gap-1 border-b border-border px-5 py-4">
              <DialogPrimitive.Title className="text-base font-semibold">{title}</DialogPrimitive.Title>
              {subtitle !== undefined && (
                <DialogPrimitive.Description className="text-sm text-muted-foreground">
                  {subtitle}
                </DialogPrimitive.Description>
              )}
            </header>
            <div data-slot="form-dialog-body" className="max-h-[65vh] overflow-y-auto px-5 py-4">
              {children}
            </div>
            <footer data-slot="form-dialog-footer" className="flex items-center gap-2 border-t border-border px-5 py-3">
              <div className="mr-auto flex items-center gap-2">{footerLeft}</div>
              <Button type="button" variant="ghost" disabled={busy} onClick={() => requestOpenChange(false)}>
                {cancelLabel ?? t('cancel')}
              </Button>
              {hasSubmit && (
                <Button type="submit" variant={submitVariant} disabled={busy || submitDisabled}>
                  {submitLabel}
                </Button>
              )}
            </footer>
          </form>
          {busy && (
            <div
              data-slot="form-dialog-busy"
              role="status"
              className="absolute inset-0 flex items-center justify-center gap-2 bg-card/70 text-sm text-muted-foreground"
            >
              <Loader2Icon className="size-4 animate-spin" />
              {busyLabel ?? t('working')}
            </div>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
