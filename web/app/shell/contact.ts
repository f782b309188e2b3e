import { OPEN_URL_COMMAND } from '../auth/oauth';
import { invokeCommand, isDesktop } from '../desktop/bridge';
import { logger } from '../log/logger';

// The maker's contact form: a build setting, with the product site's form as default.
const DEFAULT_CONTACT_FORM_URL = 'https://vexlor.app/contact';

export function contactFormUrl(): string {
  const configured = String(import.meta.env.VITE_CONTACT_FORM_URL ?? '').trim();
  return /^https?:\/\//.test(configured) ? configured : DEFAULT_CONTACT_FORM_URL;
}

/** Opens the contact form in the system browser (a new tab outside the desktop shell). */
export async function openContactForm(): Promise<void> {
  const url = contactFormUrl();
  if (!isDesktop()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  try {
    await invokeCommand(OPEN_URL_COMMAND, { url });
  } catch (error) {
    logger.error('[shell] failed to open the contact form', { error: String(error) });
  }
}
