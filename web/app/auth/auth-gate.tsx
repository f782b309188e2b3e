import type { ReactNode } from 'react';
import { useAuth } from './auth-store';
import { SignInScreen } from './sign-in-screen';

/** Nothing until the stored session is known; then the welcome screen or the signed-in content. */
export function AuthGate({ children }: { children: ReactNode }) {
  const { isInitialized, isAuthenticated } = useAuth();
  if (!isInitialized) return null;
  return isAuthenticated ? children : <SignInScreen />;
}
