import { createContext, useContext, useMemo, type AnchorHTMLAttributes, type ComponentType, type MouseEvent, type ReactNode } from 'react';
import { historyStore, type HistoryStore } from './history-store';

export type LinkProps = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href'> & { href: string };

/** The one object through which pages navigate; they never touch the router itself. */
export interface NavAdapter {
  pathname: string;
  push(path: string): void;
  replace(path: string): void;
  back(): void;
  LinkComponent: ComponentType<LinkProps>;
}

const NavAdapterContext = createContext<NavAdapter | null>(null);

export function NavAdapterProvider({ adapter, children }: { adapter: NavAdapter; children: ReactNode }) {
  return <NavAdapterContext.Provider value={adapter}>{children}</NavAdapterContext.Provider>;
}

function useNavAdapter(): NavAdapter {
  const adapter = useContext(NavAdapterContext);
  if (!adapter) {
    throw new Error(
      'NavAdapterProvider が見つかりません。アプリケーションのルートで NavAdapterProvider を注入してください。',
    );
  }
  return adapter;
}

export function useRouter(): Pick<NavAdapter, 'push' | 'replace' | 'back'> {
  const { push, replace, back } = useNavAdapter();
  return useMemo(() => ({ push, replace, back }), [push, replace, back]);
}

export function usePathname(): string {
  return useNavAdapter().pathname;
}

export function Link(props: LinkProps) {
  const { LinkComponent } = useNavAdapter();
  return <LinkComponent {...props} />;
}

/** An anchor whose click pushes its target onto the in-memory history. */
function historyLink(store: HistoryStore): ComponentType<LinkProps> {
  return function HistoryLink({ href, onClick, ...rest }: LinkProps) {
    const handleClick = (event: MouseEvent<HTMLAnchorElement>) => {
      event.preventDefault();
      onClick?.(event);
      store.getState().push(href);
    };
    return <a href={href} onClick={handleClick} {...rest} />;
  };
}

/** The navigation adapter over the window's in-memory history. */
export function HistoryNavAdapter({ children, store = historyStore }: { children: ReactNode; store?: HistoryStore }) {
  const pathname = store((state) => state.pathname);
  const LinkComponent = useMemo(() => historyLink(store), [store]);
  const adapter = useMemo<NavAdapter>(() => {
    const { push, replace, back } = store.getState();
    return { pathname, push, replace, back, LinkComponent };
  }, [pathname, store, LinkComponent]);
  return <NavAdapterProvider adapter={adapter}>{children}</NavAdapterProvider>;
}
