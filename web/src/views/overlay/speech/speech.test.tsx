// @vitest-environment happy-dom
// The speech layer as a component with the fake shell: a line shows word by
// word at its pace, counts as said when the last word is shown, lingers
// for its time unless the pointer comes near, and a voice follows its marks.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog } from '../../../i18n';
import { developmentCatalogue } from '../../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../testing/fake-shell';
import { readPetState, type PetState } from '../stage/plan';
import { focusRequests } from '../menu/pointer';
import { SpeechLayer } from './speech';

const STATE: PetState = readPetState({
  revision: 1,
  characterId: 'c1',
  overlayVisible: true,
  sounds: false,
  playback: {
    characterId: 'c1',
    ambient: { id: 'idle', kind: 'idle', url: 'u', repeat: true },
    reply: null,
    replyLinger: { seconds: 3, msPerCharacter: 50 },
  },
});

let host: HTMLElement;
let shell: FakeShell;
const focus = focusRequests();

const draw = (near: boolean): void =>
  void act(() => render(<SpeechLayer state={STATE} near={near} startedReply={null} focus={focus} />, host));
const words = () => [...host.querySelectorAll('.pet-word')].map((w) => w.textContent);
const saidCalls = () => shell.calls.filter((c) => c.command === 'reply_said');
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const line = (payload: Record<string, unknown>): void => void act(() => shell.emit('reply-line', payload));

beforeEach(() => {
  vi.useFakeTimers();
  installCatalog(developmentCatalogue());
  shell = installFakeShell({
    reply_said: () => null,
    set_pet_focusable: () => null,
    'plugin:event|emit_to': () => null,
  });
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
  removeFakeShell();
  vi.useRealTimers();
});

describe('speech layer', () => {
  it('shows words of 2 and 5 characters 70 ms apart and counts the line said 175 ms later', async () => {
    draw(false);
    await advance(0);
    line({ id: 'l1', text: 'ab cdefg', voiced: false });
    expect(words()).toEqual(['ab']);
    await advance(69);
    expect(words()).toEqual(['ab']);
    await advance(1);
    expect(words()).toEqual(['ab', 'cdefg']);
    await advance(174);
    expect(saidCalls()).toEqual([]);
    await advance(1);
    expect(saidCalls()).toEqual([{ command: 'reply_said', args: { id: 'l1' } }]);
  });

  it('lingers a said 20-character line 4,000 ms, leaves the page after it, and the pointer near stops the leaving', async () => {
    const leaving = () => host.querySelector('.pet-say')!.classList.contains('is-leaving');
    // Out of the page with nothing to say: it would cost her every frame.
    const quiet = () => host.querySelector('.pet-say')!.classList.contains('is-quiet');
    draw(false);
    await advance(0);
    expect(quiet()).toBe(true);
    line({ id: 'l2', text: 'abcdefghijklmnopqrst', voiced: false });
    expect(quiet()).toBe(false);
    await advance(700);
    expect(saidCalls()).toHaveLength(1);
    await advance(3999);
    expect(leaving()).toBe(false);
    await advance(1);
    expect(leaving()).toBe(true);
    expect(quiet()).toBe(false);
    await advance(400);
    expect(words()).toEqual([]);
    expect(quiet()).toBe(true);

    line({ id: 'l3', text: 'abcdefghijklmnopqrst', voiced: false });
    await advance(700 + 3900);
    draw(true);
    await advance(1000);
    expect(leaving()).toBe(false);
    expect(words()).toHaveLength(1);
  });

  it('counts a voiced line whose voice has no audio as said once its words are shown', async () => {
    draw(false);
    await advance(0);
    line({ id: 'l4', text: 'one two', voiced: true });
    await advance(5);
    expect(host.querySelectorAll('.pet-word.is-unsaid')).toHaveLength(1);
    void act(() => shell.emit('reply-voice', { id: 'l4', audio: null, marks: null }));
    // The second word at 30 ms, the timer past it at 60 ms.
    await advance(54);
    expect(saidCalls()).toEqual([]);
    await advance(1);
    expect(saidCalls()).toHaveLength(1);
    expect(host.querySelectorAll('.pet-word.is-unsaid')).toHaveLength(0);
    const heard = shell.calls.filter((c) => c.command === 'plugin:event|emit_to').map((c) => c.args.payload);
    expect(heard).toEqual([{ id: 'l4', heard: 7 }]);
  });

  it('empties the text box when the collapse button drops the draft, and the form hides', async () => {
    draw(true);
    await advance(0);
    line({ id: 'l5', text: 'hello', voiced: false });
    const box = host.querySelector<HTMLTextAreaElement>('.pet-reply-input')!;
    const form = host.querySelector<HTMLFormElement>('.pet-reply-form')!;
    expect(form.hidden).toBe(false);
    void act(() => {
      box.value = 'draft';
      box.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    expect(host.querySelector<HTMLButtonElement>('.pet-reply-send')!.disabled).toBe(false);
    void act(() => host.querySelector<HTMLButtonElement>('.pet-reply-collapse')!.click());
    expect(host.querySelector('.pet-say')!.className).toBe('pet-say is-leaving is-dismissing');
    expect(box.value).toBe('');
    await advance(240);
    expect(words()).toEqual([]);
    expect(form.hidden).toBe(true);
  });
});
