import type { Session, User } from '@supabase/supabase-js';
import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';

export interface AuthState {
  user: User | null;
  session: Session | null;
  isAuthenticated: boolean;
  isInitialized: boolean;
  setAuth(session: Session | null): void;
  reset(): void;
}

/** The signed-in session as the cloud client last reported it. */
export const authStore = create<AuthState>()((set) => ({
  user: null,
  session: null,
  isAuthenticated: false,
  isInitialized: false,
  setAuth: (session) => set({ session, user: session?.user ?? null, isAuthenticated: session !== null, isInitialized: true }),
  reset: () => set({ session: null, user: null, isAuthenticated: false, isInitialized: true }),
}));

/** The signed-in user and session; re-renders only when one of the four fields changes. */
export function useAuth(): Pick<AuthState, 'user' | 'session' | 'isAuthenticated' | 'isInitialized'> {
  return authStore(
    useShallow((state) => ({
      user: state.user,
      session: state.session,
      isAuthenticated: state.isAuthenticated,
      isInitialized: state.isInitialized,
    })),
  );
}

/** The error shown under the OAuth buttons. */
export const authErrorStore = create<{ error: string | null; setError(error: string | null): void }>()((set) => ({
  error: null,
  setError: (error) => set({ error }),
}));

/** While active, the set-new-password dialog is open. */
export const passwordRecoveryStore = create<{ active: boolean; begin(): void; finish(): void }>()((set) => ({
  active: false,
  begin: () => set({ active: true }),
  finish: () => set({ active: false }),
}));

/**
 * While held, the cloud client's session changes are not published: an
 * account switch swaps the session and then reloads the page, and the page
 * keeps showing the previous user until then. Releasing the hold publishes
 * the client's session as it is by then.
 */
export const sessionHandoverStore = create<{ held: boolean; hold(): void; release(): void }>()((set) => ({
  held: false,
  hold: () => set({ held: true }),
  release: () => set({ held: false }),
}));
