// The settings page: the account's names and sign-out, the preferences with
// the content level, the pointer, the volume and the two shortcuts, the
// community link, and the tool plug-ins as its last section. The state and
// its save chain live in settings-model.ts; this draws it.
import { useEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';

import { appVersion } from '../../app';
import { invoke } from '../../bridge';
import type { CatalogueKey } from '../../i18n';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { cursorImages, cursorPreview, cursorStyles } from '../../widgets/pet-cursor';
import { Switch } from '../../widgets/switch';
import { TextField } from '../../widgets/text-field';
import { PluginsPanel } from './plugins-panel';
import {
  type CursorSources,
  cursorOptions,
  NAME_LIMIT,
  type Settings,
  SettingsModel,
  type SettingsPorts,
  type ShortcutField,
  shortcutLabel,
  withCursorTrials,
} from './settings-model';
import './settings.css';

export interface SettingsPageProps {
  notify(text: string, kind: 'error' | 'info'): void;
  // Starts the feature tour.
  tour(): void;
}

function bridgeSettingsPorts(notify: SettingsPageProps['notify']): SettingsPorts {
  return {
    load: () => invoke('get_player_settings'),
    save: (settings) => invoke('save_player_settings', { settings }),
    contentLevel: () => invoke('content_level'),
    setContentLevel: (level) => invoke('set_content_level', { level }),
    names: () => invoke('account_names'),
    saveNames: (names) => invoke('save_names', names),
    signOut: () => invoke('sign_out'),
    failed: (text) => notify(text, 'error'),
    loadFailed: (error) => notify(playerCopy('settingsLoadFailed', { error }), 'error'),
    nameRequired: () => playerCopy('nameRequired'),
    warn: (event, error) => logEvent('app', event, null, { error }, 'warn'),
  };
}

function Row({ title, copy, children }: { title: string; copy?: string; children: preact.ComponentChildren }) {
  return (
    <div class="st-row">
      <div class="st-text">
        <span class="st-title">{title}</span>
        {copy && <span class="st-copy">{copy}</span>}
      </div>
      {children}
    </div>
  );
}

const SWITCHES: { field: string; title: CatalogueKey; copy?: CatalogueKey }[] = [
  { field: 'music', title: 'settings.music' },
  { field: 'sounds', title: 'settings.sounds' },
  { field: 'muted', title: 'settings.mute' },
  { field: 'quietWhenFullscreen', title: 'settings.quietFullscreen', copy: 'settings.quietFullscreenCopy' },
];

const SHORTCUTS: { field: ShortcutField; title: CatalogueKey; copy: CatalogueKey }[] = [
  { field: 'summonShortcut', title: 'game.summonShortcut', copy: 'game.summonShortcutDescription' },
  { field: 'captureShortcut', title: 'capture.shortcut', copy: 'capture.shortcutDescription' },
];

const cursorSources: CursorSources = {
  preview: cursorPreview,
  images: (style) => cursorImages(style),
  failed: (error) => logEvent('player', 'pet_cursor_failed', null, { error }, 'warn'),
};

export function SettingsPage(props: SettingsPageProps) {
  const notify = useRef(props.notify);
  notify.current = props.notify;
  const model = useMemo(() => new SettingsModel(bridgeSettingsPorts((t, k) => notify.current(t, k))), []);
  const [, redraw] = useReducer((n: number, _: undefined) => n + 1, 0);
  const [version, setVersion] = useState('');
  const capturing = useRef<HTMLButtonElement>(null);
  const drawnCursors = useMemo(() => cursorOptions(cursorStyles, cursorSources), []);
  const [cursors, setCursors] = useState(drawnCursors);

  useEffect(() => {
    const off = model.subscribe(() => redraw(undefined));
    void model.opened();
    appVersion().then(setVersion, () => undefined);
    // Hovering an option tries its pointer on, once its pictures are made.
    let shown = true;
    void withCursorTrials(drawnCursors, cursorSources).then((options) => shown && setCursors(options));
    // While a shortcut is captured every key press is the page's.
    const keys = (event: KeyboardEvent) => {
      if (!model.captureKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener('keydown', keys, true);
    return () => {
      shown = false;
      window.removeEventListener('keydown', keys, true);
      off();
      void model.closed();
    };
  }, [model, drawnCursors]);

  const s = model.state;
  useEffect(() => capturing.current?.focus(), [s.capturing]);
  const edited: Settings = s.edited ?? {};
  const flag = (field: string) => edited[field] === true;
  const toggle = (field: string) => {
    model.edit(field, !flag(field));
    void model.saveSettings();
  };
  const volume = typeof edited.volume === 'number' ? edited.volume : 0;

  return (
    <section class="g-page st-page" data-page="settings" key="settings" aria-busy={s.loading}>
      <h1 class="g-page-title">{playerCopy('game.settings')}</h1>
      <div class="st-column">
        <section class="st-group">
          <h2>{playerCopy('settings.account')}</h2>
          {s.editedNames && (
            <>
              <Row title={playerCopy('settings.name')}>
                <TextField
                  class="g-field"
                  name="nickname"
                  label={playerCopy('settings.name')}
                  maxLength={NAME_LIMIT}
                  value={s.editedNames.nickname}
                  onEdit={(el) => model.editName('nickname', el.value)}
                  onBlur={() => void model.saveNames()}
                />
              </Row>
              <Row title={playerCopy('settings.lastName')}>
                <TextField
                  class="g-field"
                  name="family-name"
                  label={playerCopy('settings.lastName')}
                  maxLength={NAME_LIMIT}
                  value={s.editedNames.familyName}
                  onEdit={(el) => model.editName('familyName', el.value)}
                  onBlur={() => void model.saveNames()}
                />
              </Row>
            </>
          )}
          <Row title={playerCopy('settings.signOut')} copy={playerCopy('settings.signOutCopy')}>
            <button type="button" class="g-secondary" data-action="sign-out" onClick={() => void model.signOut()}>
              {playerCopy(s.signOutArmed ? 'settings.signOutConfirm' : 'settings.signOut')}
            </button>
          </Row>
        </section>
        {s.edited && (
          <section class="st-group">
            <h2>{playerCopy('settings.preferences')}</h2>
            {s.contentLevel && (
              <Row title={playerCopy('settings.contentLevel')} copy={playerCopy('settings.contentLevelCopy')}>
                <div class="st-chips">
                  {Array.from({ length: s.contentLevel.max + 1 }, (_, level) => (
                    <button
                      type="button"
                      class="g-chip"
                      key={level}
                      data-level={level}
                      aria-pressed={s.contentLevel?.level === level}
                      onClick={() => void model.chooseLevel(level)}
                    >
                      {playerCopy(`contentLevel.${level}` as CatalogueKey)}
                    </button>
                  ))}
                </div>
              </Row>
            )}
            {SWITCHES.map((row) => (
              <Row key={row.field} title={playerCopy(row.title)} copy={row.copy && playerCopy(row.copy)}>
                <Switch
                  attrs={{ 'data-setting': row.field }}
                  on={flag(row.field)}
                  label={playerCopy(row.title)}
                  onToggle={() => toggle(row.field)}
                />
              </Row>
            ))}
            <Row title={playerCopy('settings.cursor')} copy={playerCopy('settings.cursorCopy')}>
              <div class="st-cursors" role="radiogroup" aria-label={playerCopy('settings.cursor')}>
                {cursors.map((option) => (
                  <label
                    key={option.style}
                    class="g-option st-cursor"
                    data-cursor={option.style}
                    style={option.trial ? { '--try': option.trial.hover, '--try-pressed': option.trial.pressed } : undefined}
                  >
                    <input
                      type="radio"
                      name="petCursor"
                      value={option.style}
                      checked={edited.petCursor === option.style}
                      onChange={() => {
                        model.edit('petCursor', option.style);
                        void model.saveSettings();
                      }}
                    />
                    {option.style === 'system' ? (
                      <svg class="st-cursor-picture" viewBox="0 0 32 32" aria-hidden="true">
                        <path d="M9 5v20l5.5-5.2 3.6 7.7 3.4-1.6-3.6-7.6H25z" />
                      </svg>
                    ) : option.preview ? (
                      <img class="st-cursor-picture" src={option.preview} alt="" />
                    ) : (
                      <span class="st-cursor-picture" aria-hidden="true" />
                    )}
                    <span>{playerCopy(option.label as CatalogueKey)}</span>
                  </label>
                ))}
              </div>
            </Row>
            <Row title={playerCopy('game.volume')} copy={playerCopy('game.volumeDescription')}>
              <span class="st-volume">{volume}%</span>
              <input
                type="range"
                class="g-range"
                style={{ '--fill': `${volume}%` }}
                min={0}
                max={100}
                step={1}
                data-setting="volume"
                value={volume}
                aria-label={playerCopy('game.volume')}
                onInput={(e) => model.edit('volume', Number((e.target as HTMLInputElement).value))}
                onChange={() => void model.saveSettings()}
              />
            </Row>
            {SHORTCUTS.map((row) => {
              const on = s.capturing === row.field;
              const text = typeof edited[row.field] === 'string' ? (edited[row.field] as string) : '';
              return (
                <Row key={row.field} title={playerCopy(row.title)} copy={playerCopy(row.copy)}>
                  <button
                    type="button"
                    ref={on ? capturing : undefined}
                    class={on ? 'g-chip st-shortcut is-capturing' : 'g-chip st-shortcut'}
                    data-setting={row.field}
                    aria-pressed={on}
                    onClick={() => model.capture(row.field)}
                  >
                    {on ? playerCopy('game.pressShortcut') : shortcutLabel(text)}
                  </button>
                </Row>
              );
            })}
            <Row title={playerCopy('game.launchAtStartup')} copy={playerCopy('game.launchAtStartupDescription')}>
              <Switch
                attrs={{ 'data-setting': 'launchAtStartup' }}
                on={flag('launchAtStartup')}
                label={playerCopy('game.launchAtStartup')}
                onToggle={() => toggle('launchAtStartup')}
              />
            </Row>
            <Row title={playerCopy('game.textReplies')} copy={playerCopy('game.textRepliesDescription')}>
              <Switch
                attrs={{ 'data-setting': 'textReplies' }}
                on={flag('textReplies')}
                label={playerCopy('game.textReplies')}
                onToggle={() => toggle('textReplies')}
              />
            </Row>
            {flag('textReplies') && (
              <Row title={playerCopy('game.voiceReplies')} copy={playerCopy('game.voiceRepliesDescription')}>
                <Switch
                  attrs={{ 'data-setting': 'voiceReplies' }}
                  on={flag('voiceReplies')}
                  label={playerCopy('game.voiceReplies')}
                  onToggle={() => toggle('voiceReplies')}
                />
              </Row>
            )}
            <div class="st-links">
              <button type="button" class="g-secondary" data-action="tour" onClick={() => props.tour()}>
                {playerCopy('settings.tour')}
              </button>
              <button
                type="button"
                class="g-secondary"
                data-action="discord"
                onClick={() =>
                  invoke('open_discord').catch((error: unknown) => {
                    props.notify(playerCopy('game.operationFailed'), 'error');
                    logEvent('app', 'open_discord_failed', null, { error: errorMessage(error) }, 'warn');
                  })
                }
              >
                {playerCopy('community.discord')}
              </button>
            </div>
          </section>
        )}
        {version && <p class="st-version">Tulv v{version}</p>}
        <PluginsPanel />
      </div>
    </section>
  );
}
