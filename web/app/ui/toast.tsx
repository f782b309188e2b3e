import { CheckIcon, CircleAlertIcon } from 'lucide-react';
import { create } from 'zustand';

export type ToastVariant = 'success' | 'error';

export const TOAST_DURATION_MS = 2800;

interface ToastState {
  message: string | null;
  variant: ToastVariant;
  show(message: string, variant?: ToastVariant): void;
  clear(): void;
}

let hideTimer: ReturnType<typeof setTimeout> | undefined;

function cancelHide(): void {
  clearTimeout(hideTimer);
  hideTimer = undefined;
}

/** One toast at a time; each new one replaces the last and gets its full time. */
export const toastStore = create<ToastState>()((set) => ({
  message: null,
  variant: 'success',
  show(message, variant = 'success') {
    cancelHide();
    set({ message, variant });
    hideTimer = setTimeout(() => {
      hideTimer = undefined;
      set({ message: null });
    }, TOAST_DURATION_MS);
  },
  clear() {
    cancelHide();
    set({ message: null });
  },
}));

export function useToast(): ToastState['show'] {
  return toastStore((state) => state.show);
}

export function ToastViewport() {
  const message = toastStore((state) => state.message);
  const variant = toastStore((state) => state.variant);
  if (message === null) return null;
  return (
    <div
      data-slot="toast"
      data-variant={variant}
      role={variant === 'error' ? 'alert' : 'status'}
      className="pointer-events-none fixed bottom-[26px] left-1/2 z-[100] flex max-w-[calc(100vw-2rem)] -translate-x-1/2 animate-toast-in items-center gap-2 rounded-lg border border-border-strong bg-popover px-4 py-2.5 text-sm text-foreground shadow-lg"
    >
      {variant === 'error' ? (
        <CircleAlertIcon className="size-4 shrink-0 text-notification" aria-hidden />
      ) : (
        <CheckIcon className="size-4 shrink-0 text-primary" aria-hidden />
      )}
      <span>{message}</span>
    </div>
  );
}
