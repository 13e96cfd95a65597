// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { ACTIVE_LIMIT, IdleSlots, type IdleClip } from './idle-clips';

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

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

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
