// @vitest-environment happy-dom
// The `her` page drawn from its state on a fake bridge: the rename form and
// its keys, which pills wait for what, the persona editor's required speech
// and counters, and a game state of the same character that keeps the open
// editor.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameSnapshot } from '../../bridge-map';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell, type Handler } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import { useHeld } from './held-state';
import { HerPage } from './her';
import { HerModel, type HerState } from './her-model';

const C1 = '0190a1b2c3d4e5f60718293a4b5c6d7e';

let shell: FakeShell;
let root: HTMLElement;
let notices: [string, string][];
let her: HerModel;

const q = <T extends Element = HTMLElement>(selector: string) => root.querySelector(selector) as T | null;
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const snapshot = (level: number): GameSnapshot => ({
  accountId: 'a',
  characterId: C1,
  assetsRevision: 1,
  companion: { version: 1, intimacy: { level, metAt: null } },
});

function Page() {
  const [state, model] = useHeld<HerState, HerModel>(
    (host) => new HerModel(host, { play: () => ({ stop: () => {} }) }),
    (text, kind) => notices.push([text, kind]),
  );
  her = model;
  return <HerPage state={state} her={model} notify={(text, kind) => notices.push([text, kind])} />;
}

async function mount(handlers: Record<string, Handler> = {}): Promise<void> {
  shell = installFakeShell({
    log_client_event: () => null,
    character: () => ({ name: 'Rain', pictureUrl: null, idle: null }),
    survey: () => ({ questions: [], persona: { talkStyles: ['gentle', 'custom'] } }),
    persona: () => ({ talkStyle: 'gentle', bond: 'friend', role: '', voice: '', custom: { speech: '😀'.repeat(800) } }),
    voices: () => ({ voices: [] }),
    devices: () => ({ self: 'me', devices: [] }),
    rename_character: () => null,
    ...handlers,
  });
  render(<Page />, root);
  her.update(snapshot(2));
  her.opened('her');
  await settle(4, 10);
}

function type(field: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function key(field: Element, name: string): void {
  field.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
}

beforeEach(() => {
  vi.useFakeTimers();
  installCatalog(developmentCatalogue());
  setLocale('en');
  notices = [];
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('her card', () => {
  it('renames with Enter, keeps the form on blanks and leaves it with Escape', async () => {
    await mount();
    q<HTMLButtonElement>('[data-her="rename"]')!.click();
    await settle(1);
    const field = () => q<HTMLInputElement>('[data-her-form="rename"] input')!;
    expect(field().value).toBe('Rain');
    type(field(), '   ');
    key(field(), 'Enter');
    await settle(2);
    expect(notices).toEqual([[playerCopy('nameRequired'), 'error']]);
    expect(field()).not.toBeNull();
    type(field(), ' Dew ');
    key(field(), 'Enter');
    await settle(2);
    expect(called('rename_character')).toEqual([{ character: C1, name: 'Dew' }]);
    expect(q('[data-her="rename"] strong')?.textContent).toBe('Dew');
    q<HTMLButtonElement>('[data-her="rename"]')!.click();
    await settle(1);
    key(field(), 'Escape');
    await settle(1);
    expect(q('[data-her-form="rename"]')).toBeNull();
    expect(called('rename_character')).toHaveLength(1);
  });

  it('keeps the pills disabled until what they need came, and the own voice playable without voice ids', async () => {
    let answer: (value: unknown) => void = () => {};
    await mount({ persona: () => new Promise((resolve) => (answer = resolve)) });
    const disabled = () =>
      ['play', 'voices', 'talk-style', 'persona-edit'].map((a) => q<HTMLButtonElement>(`[data-key="her-persona"] [data-her="${a}"]`)!.disabled);
    expect(disabled()).toEqual([true, true, true, true]);
    answer({ talkStyle: '', voice: '' });
    await settle(3, 10);
    // No voice ids: only the list of voices stays closed.
    expect(disabled()).toEqual([false, true, false, false]);
    expect(q('[data-her="talk-style"] strong')?.textContent).toBe(playerCopy('persona.talk.thoughtful'));
    expect(q('[data-her="voices"] strong')?.textContent).toBe(playerCopy('voices.own'));
  });
});

describe('persona editor', () => {
  it('counts code points, asks for a speech of her own style and stays open over a new level', async () => {
    await mount();
    q<HTMLButtonElement>('[data-her="persona-edit"]')!.click();
    await settle(1);
    // 800 emoji are 1,600 UTF-16 units and fill the limit exactly.
    expect(q('[data-key="persona-field-speech"] .h-count')?.textContent).toBe('800/800');
    const save = () => q<HTMLButtonElement>('[data-her="persona-save"]')!;
    expect(save().disabled).toBe(false);
    her.chooseTalkStyle('custom');
    await settle(1);
    const speech = q<HTMLTextAreaElement>('[data-key="persona-field-speech"] textarea')!;
    type(speech, '   ');
    await settle(1);
    expect(save().disabled).toBe(true);
    expect(q('.h-required')?.textContent).toBe(playerCopy('persona.custom.speech.required'));
    type(speech, 'Slow.');
    await settle(1);
    expect(save().disabled).toBe(false);
    expect(q('.h-required')).toBeNull();
    // A game state of the same character changes the closeness line only.
    her.update(snapshot(3));
    await settle(1);
    expect(q('[data-her-closeness]')?.textContent).toBe(`${playerCopy('intimacy')} Lv.3`);
    expect(q<HTMLTextAreaElement>('[data-key="persona-field-speech"] textarea')?.value).toBe('Slow.');
  });

  it('adds pairs up to six and clears back to the first plain style', async () => {
    await mount();
    her.openEditor('custom');
    await settle(1);
    const add = () => q<HTMLButtonElement>('[data-her="persona-example-add"]')!;
    for (let i = 0; i < 6; i += 1) {
      add().click();
      await settle(1);
    }
    expect(root.querySelectorAll('.h-pair')).toHaveLength(6);
    expect(add().disabled).toBe(true);
    type(q<HTMLTextAreaElement>('[data-key="persona-ex-2-user"] textarea')!, 'third');
    q<HTMLButtonElement>('[data-key="persona-example-1"] [data-her="persona-example-remove"]')!.click();
    await settle(1);
    // The pairs after it moved up with their texts.
    expect(q<HTMLTextAreaElement>('[data-key="persona-ex-1-user"] textarea')?.value).toBe('third');
    q<HTMLButtonElement>('[data-her="persona-clear"]')!.click();
    await settle(1);
    expect(root.querySelectorAll('.h-pair')).toHaveLength(0);
    expect(q<HTMLTextAreaElement>('[data-key="persona-field-speech"] textarea')?.value).toBe('');
    expect(her.state.editor?.style).toBe('gentle');
  });
});
