// The language picker: a select of the catalogue's locales at the top of the
// page, outside the view's own content (the login card sets it into its
// title strip). Reloading mode reloads the page after a choice (the
// reloaded page saves the locale while it mounts); in-place mode saves it
// now and lets the views redraw their texts.
import { currentLocale, listLocales, notifyLocaleSync, playerCopy, setLocale, syncLocale } from '../i18n';
import { useLocale } from '../hooks/use-locale';
import { logEvent } from '../logging';
import { errorMessage } from '../player-errors';
import './language-picker.css';

export type PickerMode = 'reload' | 'inPlace';

export function LanguagePicker({ mode }: { mode: PickerMode }) {
  useLocale();
  const choose = (code: string) => {
    setLocale(code);
    if (mode === 'reload') {
      location.reload();
      return;
    }
    const pending = syncLocale();
    pending.catch((error: unknown) => logEvent('app', 'locale_sync_failed', null, { error: errorMessage(error) }, 'warn'));
    notifyLocaleSync(pending);
  };
  return (
    <label class="language-picker">
      <select aria-label={playerCopy('language')} onChange={(event) => choose(event.currentTarget.value)}>
        {listLocales().map((locale) => (
          <option key={locale.code} value={locale.code} lang={locale.tag} dir={locale.direction === 'rtl' ? 'rtl' : 'ltr'} selected={locale.code === currentLocale()}>
            {locale.name}
          </option>
        ))}
      </select>
    </label>
  );
}
