// The language picker: a select of the catalogue's locales fixed at the top
// of the page, outside the view's own content. Reloading mode reloads the
// page after a choice (the reloaded page saves the locale while it mounts);
// in-place mode saves it now and lets the view re-render its texts.
import { listLocales, currentLocale, notifyLocaleSync, playerCopy, setLocale, syncLocale } from '../i18n';
import { logEvent } from '../logging';
import './language-picker.css';

export function mountLanguagePicker(inPlace = false): HTMLLabelElement {
  const label = document.createElement('label');
  label.className = 'language-picker';
  const select = document.createElement('select');
  select.setAttribute('aria-label', playerCopy('language'));
  for (const locale of listLocales()) {
    const option = document.createElement('option');
    option.value = locale.code;
    option.lang = locale.tag;
    option.dir = locale.direction;
    option.textContent = locale.name;
    option.selected = locale.code === currentLocale();
    select.append(option);
  }
  label.append(select);
  document.body.append(label);
  select.addEventListener('change', () => {
    setLocale(select.value);
    if (!inPlace) {
      location.reload();
      return;
    }
    select.setAttribute('aria-label', playerCopy('language'));
    const pending = syncLocale();
    pending.catch((error) => logEvent('app', 'locale_sync_failed', null, { error: String(error) }, 'warn'));
    notifyLocaleSync(pending);
  });
  return label;
}
