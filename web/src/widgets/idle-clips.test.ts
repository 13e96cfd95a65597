// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as logging from '../logging';
import { ACTIVE_LIMIT, createIdlePlayer, HOVER_DELAY_MS, hoverIdleWith, IdleSlots, type IdleClip } from './idle-clips';
import { settle } from '../testing/settle';

function stages(count: number, slot: (i: number) => string = () => ''): HTMLElement {
  const root = document.createElement('div');
  for (let i = 0; i < count; i += 1) {
    const stage = document.createElement('div');
    stage.setAttribute('data-idle', `clip${i}`);
    stage.setAttribute('data-idle-url', `https://media.test/${i}.mp4`);
    if (slot(i)) stage.setAttribute('data-idle-slot', slot(i));
    root.appendChild(stage);
  }
  return root;
}

function rig() {
  const fetched: string[] = [];
  const closed: string[] = [];
  const answers = new Map<string, { resolve: (a: string) => void; reject: (e: unknown) => void }>();
  const slots = new IdleSlots({
    fetch: (clip: IdleClip) =>
      new Promise<string>((resolve, reject) => {
        fetched.push(clip.id);
        answers.set(clip.id, { resolve, reject });
      }),
    player: (address) => ({ attach: () => {}, close: () => closed.push(address) }),
    observe: () => {},
    unobserve: () => {},
  });
  return { slots, fetched, closed, answers };
}

describe('idle clip slots', () => {
  it('start three of ten visible stages; a stage leaving the view lets the next one start', async () => {
    const { slots, fetched, closed, answers } = rig();
    const root = stages(10);
    slots.sync(root);
    for (const stage of root.children) slots.visibility(stage, true);
    expect(fetched).toEqual(['clip0', 'clip1', 'clip2']);
    for (const id of fetched) answers.get(id)!.resolve(`local:${id}`);
    await settle();
    expect(Object.values(slots.states()).filter((s) => s === 'playing').length).toBe(ACTIVE_LIMIT);

    slots.visibility(root.children[1]!, false);
    expect(closed).toEqual(['local:clip1']);
    expect(fetched).toEqual(['clip0', 'clip1', 'clip2', 'clip3']);
  });

  it('a late answer of a stopped slot is dropped; a failed fetch frees the place', async () => {
    const { slots, fetched, answers } = rig();
    const root = stages(4);
    slots.sync(root);
    for (const stage of root.children) slots.visibility(stage, true);
    slots.visibility(root.children[0]!, false);
    answers.get('clip0')!.resolve('local:clip0');
    answers.get('clip1')!.reject('gone');
    await settle();
    expect(slots.states()['clip0/']).toBe('idle');
    expect(slots.states()['clip1/']).toBe('failed');
    expect(fetched).toEqual(['clip0', 'clip1', 'clip2', 'clip3']);
  });

  it('two slots of one clip play apart; a repeated key in one container plays once', () => {
    const { slots, fetched } = rig();
    const root = stages(3, (i) => (i === 0 ? 'a' : 'b'));
    root.children[1]!.setAttribute('data-idle', 'clip0');
    root.children[2]!.setAttribute('data-idle', 'clip0');
    slots.sync(root);
    for (const stage of root.children) slots.visibility(stage, true);
    expect(Object.keys(slots.states())).toEqual(['clip0/a', 'clip0/b']);
    expect(fetched).toEqual(['clip0', 'clip0']);
  });
});

describe('hover idle clips', () => {
  // Two cards with a hover clip, one without; the pointer's moves are
  // dispatched as the browser sends them.
  function hoverRig(options: { reducedMotion?: boolean; fail?: boolean } = {}) {
    const container = document.createElement('div');
    for (const [id, clip] of [
      ['a', true],
      ['b', true],
      ['c', false],
    ] as const) {
      const card = document.createElement('article');
      card.className = 'cm-card';
      card.id = id;
      const stage = document.createElement('div');
      stage.className = 'stage';
      if (clip) {
        stage.setAttribute('data-hover-idle', `clip-${id}`);
        stage.setAttribute('data-hover-idle-url', `https://media.test/${id}.mp4`);
      }
      stage.append(document.createElement('img'));
      card.append(stage);
      container.append(card);
    }
    document.body.append(container);
    const fetched: string[] = [];
    const players: { address: string; stage: Element | null; closed: boolean; fail: () => void }[] = [];
    const answers: ((address: string) => void)[] = [];
    const hover = hoverIdleWith(container, '.cm-card', {
      fetch: (clip) =>
        new Promise<string>((resolve, reject) => {
          fetched.push(clip.id);
          if (options.fail) reject(new Error('gone'));
          else answers.push(resolve);
        }),
      player: (address, onFail) => {
        const p = { address, stage: null as Element | null, closed: false, fail: onFail };
        players.push(p);
        return { attach: (stage) => (p.stage = stage), close: () => (p.closed = true) };
      },
      reducedMotion: () => options.reducedMotion === true,
    });
    const over = (id: string, pointerType = 'mouse') =>
      container.querySelector(`#${id} img`)!.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType }));
    const out = (id: string, to: Element | null) =>
      container
        .querySelector(`#${id} img`)!
        .dispatchEvent(new PointerEvent('pointerout', { bubbles: true, relatedTarget: to }));
    const answer = async () => {
      for (const resolve of answers.splice(0)) resolve('local:clip');
      await vi.advanceTimersByTimeAsync(0);
    };
    return { container, hover, fetched, players, over, out, answer };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('plays the clip of the card the pointer rests on, once, and stops when it leaves the card', async () => {
    const { container, fetched, players, over, out, answer } = hoverRig();
    over('a');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS - 1);
    expect(fetched).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await answer();
    expect(fetched).toEqual(['clip-a']);
    expect(players[0]!.stage).toBe(container.querySelector('#a .stage'));
    // Moving inside the card changes nothing; leaving it closes the clip.
    out('a', container.querySelector('#a .stage'));
    over('a');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    expect(fetched).toEqual(['clip-a']);
    out('a', document.body);
    expect(players[0]!.closed).toBe(true);
  });

  it('passing over a card on the way to another fetches only the last; a late answer is dropped', async () => {
    const { container, fetched, players, over, answer } = hoverRig();
    over('a');
    await vi.advanceTimersByTimeAsync(50);
    over('b');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    expect(fetched).toEqual(['clip-b']);
    container.dispatchEvent(new PointerEvent('pointerleave'));
    await answer();
    expect(players).toEqual([]);
  });

  it('starts nothing with reduced motion, for a touch, or on a card without a clip', async () => {
    const cases: { name: string; reducedMotion: boolean; card: string; pointer: string }[] = [
      { name: 'reduced motion', reducedMotion: true, card: 'a', pointer: 'mouse' },
      { name: 'touch', reducedMotion: false, card: 'a', pointer: 'touch' },
      { name: 'no clip', reducedMotion: false, card: 'c', pointer: 'mouse' },
    ];
    for (const c of cases) {
      const { fetched, over } = hoverRig({ reducedMotion: c.reducedMotion });
      over(c.card, c.pointer);
      await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS * 2);
      expect(fetched, c.name).toEqual([]);
      document.body.replaceChildren();
    }
  });

  it('a playing clip whose card left the page stops at sync; a player failure only drops it', async () => {
    const { container, hover, players, over, answer } = hoverRig();
    over('a');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    await answer();
    hover.sync();
    expect(players[0]!.closed).toBe(false);
    container.querySelector('#a')!.remove();
    hover.sync();
    expect(players[0]!.closed).toBe(true);

    over('b');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    await answer();
    players[1]!.fail();
    hover.dispose();
    expect(players[1]!.closed).toBe(false);
    over('b');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    expect(players.length).toBe(2);
  });

  it('a failed fetch logs idle_failed and leaves the picture', async () => {
    const logged = vi.spyOn(logging, 'logEvent').mockImplementation(() => {});
    const { fetched, players, over } = hoverRig({ fail: true });
    over('a');
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    expect(fetched).toEqual(['clip-a']);
    expect(players).toEqual([]);
    expect(logged).toHaveBeenCalledWith('app', 'idle_failed', 'clip-a', { error: 'gone' }, 'warn');
    logged.mockRestore();
  });
});

describe('idle player', () => {
  afterEach(() => {
    delete (document as { hidden?: boolean }).hidden;
    vi.restoreAllMocks();
  });

  it('pauses while the document is hidden and plays again when it shows, until closed', () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    const pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    const show = (value: boolean) => {
      hidden = !value;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    const player = createIdlePlayer('https://media.test/idle.mp4', () => {}, () => {});
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([1, 0]);
    show(false);
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([1, 1]);
    show(true);
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([2, 1]);
    player.close();
    show(false);
    show(true);
    // Closing pauses it once; then the page's visibility is none of its business.
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([2, 2]);
  });
});
