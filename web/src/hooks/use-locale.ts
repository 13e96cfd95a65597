// Re-renders the component when the player picks another locale in place
// (the language picker of a view that keeps its page), so its texts follow.
import { useEffect, useState } from 'preact/hooks';
import { currentLocale, onLocaleSync } from '../i18n';

export function useLocale(): string {
  const [locale, setLocale] = useState(currentLocale);
  useEffect(() => onLocaleSync(() => setLocale(currentLocale())), []);
  return locale;
}
