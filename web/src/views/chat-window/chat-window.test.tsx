// @vitest-environment happy-dom
// The chat view on a fake bridge: the composer's rules, the draft, the
// intent, the reply options and the cards.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetCatalogForTests, setLocale, installCatalog } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { holdCommand, installFakeShell, removeFakeShell, type FakeShell } from '../../testing/fake-shell';
import { appendDraft } from './chat-composer';
import { ChatWindowView } from './chat-window';
import { settle } from '../../testing/settle';

let shell: FakeShell;
let root: HTMLElement;
let snapshot: Record<string, unknown>;
let taken: Record<string, unknown>;

const q = <T extends Element>(selector: string) => root.querySelector(selector) as T;
const box = () => q<HTMLTextAreaElement>('.chat-input');
const commands = (name: string) => shell.calls.filter((c) => c.command === name).map((c) => c.args);

function type(text: string) {
  box().value = text;
  box().dispatchEvent(new Event('input', { bubbles: true }));
}
function key(over: KeyboardEventInit) {
  box().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...over }));
}
async function publish(change: Record<string, unknown>) {
  snapshot = { ...snapshot, ...change, revision: (snapshot.revision as number) + 1 };
  shell.emit('app-state', snapshot);
  await settle();
}

async function mount() {
  render(<ChatWindowView picker={null} />, root);
  await settle(2);
}

beforeEach(() => {
  vi.useFakeTimers();
  resetCatalogForTests();
  installCatalog(developmentCatalogue());
  setLocale('en');
  snapshot = { revision: 1, characterId: 'c1', chat: { busy: false, dayContext: null }, replyOptions: [] };
  taken = { draft: null, voice: false, unsent: '' };
  shell = installFakeShell({
    get_snapshot: () => snapshot,
    take_chat_intent: () => taken,
    chat_history: () => ({ turns: [], more: false }),
    character: () => ({ name: 'Mia' }),
    save_chat_draft: () => null,
    send_message: () => null,
    set_chat_open: () => null,
    pick_reply_option: () => null,
    log_client_event: () => null,
    devices: () => ({ self: 'me', devices: [{ id: 'study', name: 'Study', kind: 'computer', seen: 5 }] }),
    nearby_devices: () => ['study'],
    friends: () => ({ friends: [{ handle: 'bob12345', name: 'Bob', since: 1 }] }),
    drop_preview: () => [],
    send_drop: () => 'send-1',
    send_friend_files: () => 'd-1',
  });
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  removeFakeShell();
  vi.useRealTimers();
});

describe('the chat composer', () => {
  it('has nobody to talk to without a character', async () => {
    snapshot.characterId = null;
    await mount();
    expect(box().disabled).toBe(true);
    expect(box().placeholder).toBe('Nobody to talk to yet');
    expect(q<HTMLButtonElement>('.chat-voice-toggle').disabled).toBe(true);
    // A drawn icon: no font here has a microphone character.
    expect(q('.chat-voice-toggle').textContent).toBe('');
    expect(q('.chat-voice-toggle svg')).not.toBeNull();
    expect(q<HTMLButtonElement>('.chat-send').disabled).toBe(true);
  });

  it('sends a trimmed line on Enter, never blanks or a composing Enter', async () => {
    await mount();
    type('   ');
    key({});
    type('hello ');
    key({ keyCode: 229 });
    key({ isComposing: true });
    key({ shiftKey: true });
    await settle();
    expect(commands('send_message')).toEqual([]);
    key({});
    await settle();
    expect(commands('send_message')).toEqual([{ text: 'hello' }]);
    await settle();
    expect(box().value).toBe('');
  });

  it('saves the draft after 300 ms of quiet and an emptied box at once', async () => {
    await mount();
    type('he');
    await vi.advanceTimersByTimeAsync(200);
    type('hello');
    await vi.advanceTimersByTimeAsync(299);
    expect(commands('save_chat_draft')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands('save_chat_draft')).toEqual([{ text: 'hello' }]);
    type('');
    await settle();
    expect(commands('save_chat_draft')).toEqual([{ text: 'hello' }, { text: '' }]);
  });

  it('puts back the unsent text and appends a draft from elsewhere', async () => {
    taken = { draft: null, voice: false, unsent: 'kept' };
    await mount();
    expect(box().value).toBe('kept');
    taken = { draft: 'from the game', voice: false, unsent: 'kept' };
    shell.emit('chat-intent', null);
    await settle(2);
    expect(box().value).toBe('kept\nfrom the game');
    expect(appendDraft(' \n', 'x')).toBe('x');
  });

  // Her microphone on the desktop opens this window with a voice intent,
  // which the page takes at its start, before its first snapshot names her.
  it('starts a voice intent taken before the snapshot names her once it does', async () => {
    snapshot.characterId = null;
    taken = { draft: null, voice: true, unsent: '' };
    holdCommand(shell, 'voice_input_config');
    await mount();
    expect(commands('take_chat_intent')).toHaveLength(1);
    taken = { draft: null, voice: false, unsent: '' };
    await publish({ characterId: 'c1' });
    await vi.waitFor(() => expect(commands('voice_input_config')).toHaveLength(1));
    expect(q('.chat-voice-bar')?.getAttribute('data-state')).toBe('starting');
  });

  it('collapses on Escape, saving the draft first', async () => {
    await mount();
    type('unsent');
    key({ key: 'Escape' });
    await settle();
    expect(shell.calls.map((c) => c.command).filter((c) => c === 'save_chat_draft' || c === 'set_chat_open')).toEqual([
      'save_chat_draft',
      'set_chat_open',
    ]);
    expect(commands('set_chat_open')).toEqual([{ open: false }]);
  });
});

describe('the chat list on screen', () => {
  it('hides answered reply options until a new list comes', async () => {
    await mount();
    await publish({ replyOptions: ['yes', 'no'] });
    const options = () => [...root.querySelectorAll('.chat-reply')].map((b) => b.textContent);
    expect(options()).toEqual(['yes', 'no']);
    shell.emit('chat-turn', { character: 'c1', turn: { id: 'elsewhere', at: 5, said: 'yes', reply: 'ok' } });
    await settle();
    expect(options()).toEqual([]);
    await publish({ replyOptions: ['again'] });
    expect(options()).toEqual(['again']);
  });

  it('turns a pending media card into a ready one', async () => {
    await mount();
    const media = (status: string) => ({
      character: 'c1',
      turn: { id: 't1', at: 1, said: 'a photo?', media: { id: 'm1', status, kind: 'video', caption: '', seconds: 59.6 } },
    });
    shell.emit('chat-turn', media('pending'));
    await settle();
    // The cards' words are their own, whatever the locale: the catalogue
    // has no keys for them.
    expect(q('.chat-media.is-pending')?.textContent).toContain('录制中');
    shell.emit('chat-turn', media('ready'));
    await settle();
    expect(q('.chat-media.is-pending')).toBeNull();
    expect(q('.chat-media-open')?.getAttribute('aria-label')).toBe('视频');
    expect(q('.chat-film-time')?.textContent).toBe('1:00');
  });

  it('shows the picture of every card: the cover, the video still or the photo', async () => {
    await mount();
    const turns = [
      { id: 't1', at: 1, film: { id: 'f/1 é', summary: 'the park', seconds: 0 } },
      { id: 't2', at: 2, media: { id: 'v1', status: 'ready', kind: 'video', caption: '', seconds: 0 } },
      { id: 't3', at: 3, media: { id: 'p#1', status: 'ready', kind: 'image', caption: 'sky', seconds: 12 } },
    ];
    for (const turn of turns) shell.emit('chat-turn', { character: 'c1', turn });
    await settle();
    const cards = [...root.querySelectorAll('.chat-film')].map((card) => ({
      picture: card.querySelector('.chat-film-shot img')?.getAttribute('src'),
      play: card.querySelector('.chat-film-play') !== null,
      time: card.querySelector('.chat-film-time')?.textContent ?? null,
    }));
    const base = 'http://127.0.0.1:4242/token/stream/';
    expect(cards).toEqual([
      { picture: `${base}film-cover/f%2F1%20%C3%A9`, play: true, time: '0:00' },
      { picture: `${base}chat-media-cover/v1`, play: true, time: null },
      { picture: `${base}chat-media-image/p%231`, play: false, time: null },
    ]);
    expect(q('.chat-film-shot img')?.getAttribute('loading')).toBe('lazy');
  });

  it('opens and deletes media and plays moments through the film commands', async () => {
    shell.handlers.show_chat_media = () => null;
    shell.handlers.play_moment = () => {
      throw new Error('人物不在桌面上，无法打开画面。');
    };
    shell.handlers.delete_chat_media = () => null;
    await mount();
    const photo = { id: 'm1', status: 'ready', kind: 'image', caption: '', seconds: 0 };
    shell.emit('chat-turn', { character: 'c1', turn: { id: 't1', at: 1, said: 'a photo?', media: photo } });
    shell.emit('chat-turn', {
      character: 'c1',
      turn: { id: 't2', at: 2, said: 'remember?', film: { id: 'f1', summary: 'the park', seconds: 10 } },
    });
    await settle();
    q<HTMLButtonElement>('.chat-media-open').click();
    q<HTMLButtonElement>('.chat-media-delete').click();
    q<HTMLButtonElement>('button.chat-film').click();
    await settle();
    expect(commands('show_chat_media')).toEqual([{ media: 'm1', kind: 'image' }]);
    expect(commands('delete_chat_media')).toEqual([{ media: 'm1' }]);
    expect(commands('play_moment')).toEqual([{ film: 'f1' }]);
    const failed = commands('log_client_event').filter((a) => a.event === 'moment_play_failed');
    expect(failed).toHaveLength(1);
    expect(failed[0].data.error).toContain('人物不在桌面上');
    // The refusal's own words go to the log; the player reads the chat's notice.
    expect(root.textContent).toContain('Something went wrong');
    expect(root.textContent).not.toContain('人物不在桌面上');
  });

  it('sends one request at a time per card and action', async () => {
    const plays = holdCommand(shell, 'play_moment');
    const opens = holdCommand(shell, 'show_chat_media');
    const deletes = holdCommand(shell, 'delete_chat_media');
    await mount();
    const video = { id: 'm1', status: 'ready', kind: 'video', caption: 'sea', seconds: 3 };
    shell.emit('chat-turn', { character: 'c1', turn: { id: 't1', at: 1, said: 'film it', media: video } });
    shell.emit('chat-turn', { character: 'c1', turn: { id: 't2', at: 2, film: { id: 'f1', summary: 'the park', seconds: 10 } } });
    await settle();
    const press = (selector: string, times: number) => {
      for (let i = 0; i < times; i += 1) q<HTMLButtonElement>(selector).click();
    };
    press('button.chat-film', 2);
    press('.chat-media-open', 2);
    press('.chat-media-delete', 2);
    await settle();
    expect([commands('play_moment').length, commands('show_chat_media').length, commands('delete_chat_media').length]).toEqual([1, 1, 1]);
    plays[0]!.resolve(null);
    opens[0]!.reject('媒体 Id 无效。');
    deletes[0]!.resolve(null);
    await settle(2);
    press('button.chat-film', 1);
    press('.chat-media-open', 1);
    press('.chat-media-delete', 1);
    await settle();
    expect([commands('play_moment').length, commands('show_chat_media').length, commands('delete_chat_media').length]).toEqual([2, 2, 2]);
  });

  it('shows both bubbles of a turn answered live', async () => {
    await mount();
    shell.emit('brain-message', { role: 'user', text: 'hi there' });
    shell.emit('turn-opened', { character: 'c1', id: 'live' });
    shell.emit('reply-line', { id: 'live', text: 'hello!', voiced: false });
    await settle();
    const bubbles = [...root.querySelectorAll('.chat-msg')].map((b) => `${b.classList.contains('is-mine') ? 'me' : 'her'}:${b.textContent}`);
    expect(bubbles).toEqual(['me:hi there', 'her:hello!']);
  });
});

describe('the thread under the wheel', () => {
  it('keeps a wheel step taken while a drawing waits for its frame', async () => {
    const turns = Array.from({ length: 10 }, (_, i) => ({
      id: `t${9 - i}`,
      at: 1000 - i,
      said: `line ${9 - i}`,
      reply: `answer ${9 - i}`,
      film: null,
      media: null,
      pending: false,
      removed: false,
    }));
    shell.handlers.chat_history = () => ({ turns, more: false });
    await mount();
    const thread = q<HTMLElement>('.chat-thread');
    // A thread taller than its window, read where the player left it.
    Object.defineProperty(thread, 'scrollHeight', { value: 800, configurable: true });
    Object.defineProperty(thread, 'clientHeight', { value: 560, configurable: true });
    thread.scrollTop = 191;
    thread.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(50);
    // The window's state changes: the thread is drawn again and places its
    // view at the next frame. The wheel's scroll comes before that frame.
    await publish({});
    thread.dispatchEvent(new WheelEvent('wheel', { deltaY: -67, bubbles: true, cancelable: true }));
    thread.scrollTop = 124;
    thread.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(50);
    expect(thread.scrollTop).toBe(124);
  });
});

describe('the drop tray in the composer', () => {
  const drop = async (paths: string[]) => {
    shell.emit('file-drag', { type: 'enter', paths, position: { x: 10, y: 10 } });
    shell.emit('file-drag', { type: 'drop', paths, position: { x: 10, y: 10 } });
    for (let i = 0; i < 4; i += 1) await settle();
  };
  const chip = (selector: string) => q<HTMLElement>(`.chat-drop-chip${selector}`);
  const send = () => q<HTMLButtonElement>('.chat-send');

  it('hands the files to the chosen target; a friend takes the text along, a device leaves it to be said', async () => {
    const rows = [
      { chip: '[data-friend="bob12345"]', call: ['send_friend_files', { files: ['/d/a.txt'], handle: 'bob12345', said: 'for you' }], said: [] },
      { chip: '[data-device="study"]', call: ['send_drop', { files: ['/d/a.txt'], target: 'study' }], said: [{ text: 'for you' }] },
    ] as const;
    for (const row of rows) {
      await mount();
      shell.calls.length = 0;
      await drop(['/d/a.txt']);
      expect(q('.chat-form').classList.contains('has-files'), row.chip).toBe(true);
      chip(row.chip).click();
      await settle();
      expect(chip(row.chip).getAttribute('aria-checked'), row.chip).toBe('true');
      type(' for you ');
      key({});
      for (let i = 0; i < 4; i += 1) await settle();
      expect(commands(row.call[0]), row.chip).toEqual([row.call[1]]);
      expect(commands('send_message'), row.chip).toEqual(row.said);
      expect(q<HTMLElement>('.chat-drop-files').hidden, row.chip).toBe(true);
      expect(box().value, row.chip).toBe('');
      render(null, root);
    }
  });

  it('keeps files, target and text when the hand-off fails, and shows why', async () => {
    shell.handlers.send_drop = () => {
      throw new Error('设备 ID 无效。');
    };
    await mount();
    await drop(['/d/a.txt']);
    expect(chip('.is-selected').dataset.device).toBe('study');
    type('note');
    key({});
    for (let i = 0; i < 4; i += 1) await settle();
    expect(commands('send_drop').length).toBe(1);
    expect(commands('send_message')).toEqual([]);
    expect(root.querySelectorAll('.chat-drop-file').length).toBe(1);
    expect(box().value).toBe('note');
    expect(root.textContent).toContain('It could not be sent. Try again later.');
  });

  it('with no device and no friend the row says so and the send button stays off whatever the text', async () => {
    shell.handlers.devices = () => ({ self: 'me', devices: [] });
    shell.handlers.friends = () => ({ friends: [] });
    await mount();
    await drop(['/d/a.txt']);
    expect(q('.chat-drop-send').textContent).toBe('Send to: No device or friend to send to');
    type('hello');
    await settle();
    expect(send().disabled).toBe(true);
  });

  it('Escape during a drag disarms the tray without closing the chat', async () => {
    await mount();
    shell.emit('file-drag', { type: 'enter', paths: ['/d/a.txt'], position: { x: 1, y: 1 } });
    await settle();
    expect(q('.chat-form').classList.contains('is-drop-ready')).toBe(true);
    key({ key: 'Escape' });
    await settle();
    expect(q('.chat-form').classList.contains('is-drop-ready')).toBe(false);
    expect(commands('set_chat_open')).toEqual([]);
  });
});

// Her permission cards stand in the pet's dock, which the open chat covers:
// the chat shows them above its input line while it is open, as the core
// holds them at each opening (one dismissed in the pet meanwhile is gone).
describe('her permission cards in the open chat', () => {
  it('shows the core’s cards while open and none while put away', async () => {
    let cards = [{ kind: 'microphone', state: 'notAsked' }];
    shell.handlers.permission_cards = () => cards;
    await mount();
    const shown = () => [...root.querySelectorAll('.chat-permission-cards .drop-permission')].map((c) => c.getAttribute('data-state'));
    expect(shown()).toEqual([]);
    await publish({ chatOpen: true });
    await settle(2);
    expect(shown()).toEqual(['notAsked']);
    // The card stands before the composer, not over its input line.
    expect(q('.chat-permission-cards').compareDocumentPosition(q('.chat-form')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    await publish({ chatOpen: false });
    expect(shown()).toEqual([]);
    cards = [];
    await publish({ chatOpen: true });
    await settle(2);
    expect(shown()).toEqual([]);
  });
});
