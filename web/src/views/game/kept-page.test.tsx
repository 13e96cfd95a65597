// @vitest-environment happy-dom
// A page kept by the game view: its chunk fetched the first time it is
// wanted and its model kept while the page is away, each change redrawn,
// a failed fetch reported and tried again at the next wanting, the model
// disposed with the view.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../testing/settle';
import { useKeptPage, type ViewHost } from './kept-page';

class Model {
  text = 'first';
  disposed = false;
  constructor(private readonly host: ViewHost) {}
  change(text: string): void {
    this.text = text;
    this.host.changed();
  }
  dispose(): void {
    this.disposed = true;
  }
}

interface Chunk {
  name: string;
}

let root: HTMLElement;
let fetches: number;
let made: Model[];
let failures: unknown[];
let answers: (() => Promise<Chunk>)[];

function View({ wanted }: { wanted: boolean }) {
  const [kept] = useKeptPage(
    wanted,
    () => {
      fetches += 1;
      return answers.shift()!();
    },
    (chunk: Chunk, host) => {
      const model = new Model(host);
      made.push(model);
      return model;
    },
    (error) => failures.push(error),
    () => {},
  );
  return <p>{kept ? `${kept.module.name}: ${kept.model.text}` : 'waiting'}</p>;
}

const shown = () => root.textContent;
// Under the fake clock: the effects after the frame, the chunk's answer and
// the redraws it causes all come to rest.
const rest = () => settle(3, 20);
async function draw(wanted: boolean): Promise<void> {
  render(<View wanted={wanted} />, root);
  await rest();
}

beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement('div');
  document.body.append(root);
  fetches = 0;
  made = [];
  failures = [];
  answers = [];
});

afterEach(() => {
  render(null, root);
  root.remove();
  vi.useRealTimers();
});

describe('a page kept by the game view', () => {
  it('is fetched once, when first wanted, and keeps its model while away', async () => {
    answers.push(() => Promise.resolve({ name: 'memory' }));
    await draw(false);
    expect([fetches, shown()]).toEqual([0, 'waiting']);
    await draw(true);
    expect([fetches, shown()]).toEqual([1, 'memory: first']);
    made[0]!.change('loaded');
    await rest();
    expect(shown()).toBe('memory: loaded');
    await draw(false);
    await draw(true);
    expect([fetches, made.length, shown()]).toEqual([1, 1, 'memory: loaded']);
    render(null, root);
    await rest();
    expect(made[0]!.disposed).toBe(true);
  });

  it('reports a failed fetch and fetches again the next time it is wanted', async () => {
    answers.push(() => Promise.reject(new Error('chunk gone')), () => Promise.resolve({ name: 'memory' }));
    await draw(true);
    expect([fetches, shown(), failures.map(String)]).toEqual([1, 'waiting', ['Error: chunk gone']]);
    await draw(true);
    expect(fetches).toBe(1);
    await draw(false);
    await draw(true);
    expect([fetches, shown()]).toEqual([2, 'memory: first']);
  });

  it('makes no model when the view is gone before the chunk comes', async () => {
    let arrive: (chunk: Chunk) => void = () => {};
    answers.push(() => new Promise((resolve) => (arrive = resolve)));
    await draw(true);
    render(null, root);
    await rest();
    arrive({ name: 'memory' });
    await rest();
    expect(made).toEqual([]);
  });
});
