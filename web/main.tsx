import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { pickLocale } from './app/locale';

function Placeholder() {
  const locale = pickLocale(localStorage.getItem('vexlor-desktop.locale'), navigator.language);
  return <main data-locale={locale}>Vexlor</main>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
