// Copying a call's guest link: one request at a time, results of an older press dropped, and
// everything forgotten when guest access is turned off.
import { useCallback, useEffect, useRef, useState } from 'react';
import { providerAppConfig } from '../providers/config';
import type { GuestLink } from './records';

export const COPIED_MS = 2_000;

/** The address of a guest link on `origin`. */
export function guestLinkPath(origin: string, locale: string, callId: string, token: string): string {
  return `${origin.replace(/\/+$/, '')}/${locale}/call/guest/${callId}?t=${encodeURIComponent(token)}`;
}

/** Where links to this call point: the public web origin inside the desktop shell, else the page's own. */
export function linkOrigin(inDesktop: boolean, pageOrigin: string | null, webOrigin: string = providerAppConfig.publicWebOrigin): string {
  return (inDesktop || !pageOrigin ? webOrigin : pageOrigin).replace(/\/+$/, '');
}

export interface GuestLinkState {
  copied: boolean;
  pending: boolean;
  /** The address to copy by hand when the clipboard refused it. */
  manualLink: string | null;
  failed: boolean;
}

export interface GuestLinkDeps {
  create(callId: string): Promise<GuestLink>;
  writeClipboard(text: string): Promise<void>;
  /** The guest link's address of a created link. */
  address(link: GuestLink): string;
}

const IDLE: GuestLinkState = { copied: false, pending: false, manualLink: null, failed: false };

export function useGuestLinkCopy(callId: string, guestAccess: boolean, deps: GuestLinkDeps): { state: GuestLinkState; copy(): void } {
  const [state, setState] = useState<GuestLinkState>(IDLE);
  const sequence = useRef(0);
  const pending = useRef(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const clearTimer = () => {
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = null;
  };

  // Guest access turned off (by anyone): whatever is under way is discarded.
  useEffect(() => {
    if (guestAccess) return;
    sequence.current += 1;
    pending.current = false;
    clearTimer();
    setState(IDLE);
  }, [guestAccess]);

  useEffect(() => clearTimer, []);

  const copy = useCallback(() => {
    if (pending.current) return;
    pending.current = true;
    const mine = ++sequence.current;
    clearTimer();
    setState({ copied: false, pending: true, manualLink: null, failed: false });
    const current = () => sequence.current === mine;
    void (async () => {
      let address: string;
      try {
        address = depsRef.current.address(await depsRef.current.create(callId));
      } catch {
        if (!current()) return;
        pending.current = false;
        setState({ copied: false, pending: false, manualLink: null, failed: true });
        return;
      }
      if (!current()) return;
      try {
        await depsRef.current.writeClipboard(address);
      } catch {
        if (!current()) return;
        pending.current = false;
        setState({ copied: false, pending: false, manualLink: address, failed: false });
        return;
      }
      if (!current()) return;
      pending.current = false;
      setState({ copied: true, pending: false, manualLink: null, failed: false });
      copiedTimer.current = setTimeout(() => {
        copiedTimer.current = null;
        if (current()) setState((s) => ({ ...s, copied: false }));
      }, COPIED_MS);
    })();
  }, [callId]);

  return { state, copy };
}
