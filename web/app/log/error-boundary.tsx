import { Component, type ErrorInfo, type ReactNode } from 'react';
import { createTranslator } from 'use-intl';
import { errorMessage } from '../desktop/bridge';
import { getMergedCatalog } from '../i18n/catalog';
import { localeStore } from '../i18n/locale-store';
import { Button } from '../ui/button';

interface State {
  error: unknown;
  failed: boolean;
}

// Texts come straight from the catalog of the stored locale: the translations
// provider sits inside this boundary and may be what failed.
function ErrorScreen({ error }: { error: unknown }) {
  const locale = localeStore.getState().locale;
  const t = createTranslator({ locale, messages: getMergedCatalog(locale), namespace: 'common' });
  return (
    <div
      data-slot="error-screen"
      lang={locale}
      className="flex h-dvh w-full flex-col items-center justify-center gap-4 bg-background p-6 text-center text-foreground"
    >
      <h1 className="text-xl font-semibold">{t('errorTitle')}</h1>
      <p className="max-w-md break-words text-sm text-muted-foreground">{errorMessage(error)}</p>
      <Button onClick={() => window.location.reload()}>{t('reload')}</Button>
    </div>
  );
}

/** Replaces the whole window with an error screen after a render error; only a reload recovers. */
export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Unhandled render error:', error, info.componentStack);
  }

  render() {
    return this.state.failed ? <ErrorScreen error={this.state.error} /> : this.props.children;
  }
}
