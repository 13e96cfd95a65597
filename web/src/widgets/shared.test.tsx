// @vitest-environment happy-dom
// The shared pieces of the views, as components in a DOM: the text field's
// composition guard, the toast, the keyed list with leaving items, bridge
// subscriptions and the following of the companion state that end with the
// component, effect events, and the permission cards' update rule.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useEffect } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSnapshot } from '../app';
import { useAppState } from '../hooks/use-app-state';
import { useBridgeEvent } from '../hooks/use-bridge-event';
import { useEffectEvent } from '../hooks/use-effect-event';
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fake-shell';
import { KeyedList } from './keyed-list';
import { applyCard, type Card } from './permission-cards';
import { CompositionGuard, TextArea, TextField } from './text-field';
import { Toast, useToast, type ToastControl } from './toast';
import { settle } from '../testing/settle';

// Runs an action and the redraws and effects it caused (synchronous here).
const step = (action: () => void) => void act(action);

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
  vi.useRealTimers();
});

const key = (target: Element, init: KeyboardEventInit) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('the text fields', () => {
  type Step = 'start' | 'end' | 'later';
  // Composition events before the key; 'later' lets the task end.
  const rows: { name: string; before: Step[]; init: KeyboardEventInit; sent: boolean }[] = [
    { name: 'plain Enter', before: [], init: { key: 'Enter' }, sent: true },
    { name: 'Shift+Enter', before: [], init: { key: 'Enter', shiftKey: true }, sent: false },
    { name: 'another key', before: [], init: { key: 'a' }, sent: false },
    { name: 'Enter with isComposing', before: [], init: { key: 'Enter', isComposing: true }, sent: false },
    { name: 'Enter with keyCode 229', before: [], init: { key: 'Enter', keyCode: 229 }, sent: false },
    { name: 'Enter inside a composition', before: ['start'], init: { key: 'Enter' }, sent: false },
    { name: 'Enter after compositionend, same task', before: ['start', 'end'], init: { key: 'Enter' }, sent: false },
    { name: 'Enter after compositionend, next task', before: ['start', 'end', 'later'], init: { key: 'Enter' }, sent: true },
  ];
  const kinds = [
    { tag: 'input', mount: (sent: () => void) => <TextField name="x" label="X" onEnter={sent} /> },
    { tag: 'textarea', mount: (sent: () => void) => <TextArea name="x" label="X" onEnter={sent} /> },
  ] as const;

  it('sends on Enter, never on an Enter of an input method nor on Shift+Enter', async () => {
    vi.useFakeTimers();
    for (const kind of kinds)
      for (const row of rows) {
        const sent = vi.fn();
        render(null, host);
        render(kind.mount(sent), host);
        const field = host.querySelector(kind.tag)!;
        for (const step of row.before) {
          if (step === 'later') await vi.advanceTimersByTimeAsync(0);
          else field.dispatchEvent(new CompositionEvent(`composition${step}`, { data: '你好' }));
        }
        const page = vi.fn();
        host.addEventListener('keydown', page);
        key(field, row.init);
        host.removeEventListener('keydown', page);
        expect(sent.mock.calls.length, `${kind.tag}: ${row.name}`).toBe(row.sent ? 1 : 0);
        // An Enter the input method took never reaches the page either.
        if (row.init.key === 'Enter' && !row.sent && !row.init.shiftKey) expect(page, `${kind.tag}: ${row.name}`).not.toHaveBeenCalled();
      }
  });

  it('takes an edit when the composition is confirmed, not while it runs', async () => {
    vi.useFakeTimers();
    const edits: string[] = [];
    const escaped = vi.fn();
    render(<TextArea label="X" onEdit={(field) => edits.push(field.value)} onEscape={escaped} />, host);
    const field = host.querySelector('textarea')!;
    const input = (value: string, isComposing: boolean) => {
      field.value = value;
      field.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing }));
    };
    input('a', false);
    field.dispatchEvent(new CompositionEvent('compositionstart'));
    input('a你', true);
    input('a你好', true);
    // Escape that cancels a composition leaves the box where it is.
    key(field, { key: 'Escape', keyCode: 229 });
    field.dispatchEvent(new CompositionEvent('compositionend', { data: '你好' }));
    expect(edits).toEqual(['a', 'a你好']);
    expect(escaped).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(0);
    key(field, { key: 'Escape' });
    expect(escaped).toHaveBeenCalledOnce();
  });

  it('writes the box from outside only while no composition runs', async () => {
    vi.useFakeTimers();
    const guard = new CompositionGuard();
    render(<TextArea label="X" guard={guard} />, host);
    const field = host.querySelector('textarea')!;
    field.value = 'ni';
    field.dispatchEvent(new CompositionEvent('compositionstart'));
    guard.write(field, '');
    expect(field.value).toBe('ni');
    field.dispatchEvent(new CompositionEvent('compositionend'));
    await vi.advanceTimersByTimeAsync(0);
    guard.write(field, 'sent');
    expect(field.value).toBe('sent');
  });

  it('keeps what was typed when the page redraws it, and lets the owner clean it', () => {
    const Form = ({ invalid }: { invalid: boolean }) => (
      <TextField name="code" label="Code" invalid={invalid} onEdit={(input) => (input.value = input.value.replace(/\D/g, ''))} />
    );
    render(<Form invalid={false} />, host);
    const input = host.querySelector('input')!;
    input.value = '12a3';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    render(<Form invalid />, host);
    expect(input.value).toBe('123');
    expect(input.className).toBe('is-invalid');
    expect([input.placeholder, input.getAttribute('aria-label')]).toEqual(['Code', 'Code']);
  });
});

function mountToast(options = {}): { control: () => ToastControl; element: HTMLElement } {
  let control!: ToastControl;
  function Harness() {
    control = useToast(options);
    return <Toast control={control} />;
  }
  step(() => render(<Harness />, host));
  return { control: () => control, element: host.firstElementChild as HTMLElement };
}

describe('Toast', () => {
  it('has its role before it shows, and shows text as text', () => {
    const { control, element } = mountToast();
    expect([element.hidden, element.getAttribute('role')]).toEqual([true, 'status']);
    step(() => control().show('<b>hi</b>'));
    expect([element.hidden, element.textContent, element.querySelector('b')]).toEqual([false, '<b>hi</b>', null]);
    step(() => control().show('坏了', 'error'));
    expect([element.getAttribute('role'), element.getAttribute('aria-live'), element.tabIndex]).toEqual(['alert', 'assertive', 0]);
  });

  it('lets an error go by click, Escape, Enter or Space, and an info only by time', () => {
    vi.useFakeTimers();
    const { control, element } = mountToast({ infoMs: 1000, errorMs: 0 });
    const dismissals: [string, () => void][] = [
      ['click', () => element.click()],
      ['Escape anywhere', () => key(document.body, { key: 'Escape' })],
      ['Enter on it', () => key(element, { key: 'Enter' })],
      ['Space on it', () => key(element, { key: ' ' })],
    ];
    for (const [name, dismiss] of dismissals) {
      step(() => control().show('失败了', 'error'));
      step(() => {
      vi.advanceTimersByTime(60_000);
    });
      expect(element.hidden, `${name}: an error stays`).toBe(false);
      step(dismiss);
      expect(element.hidden, name).toBe(true);
    }
    step(() => control().show('info'));
    step(() => {
      element.click();
    });
    step(() => {
      key(document.body, { key: 'Escape' });
    });
    expect(element.hidden).toBe(false);
    step(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(element.hidden).toBe(true);
  });
});

describe('KeyedList', () => {
  const List = ({ items }: { items: string[] }) => (
    <KeyedList items={items} keyOf={(item) => item} leaveMs={200}>
      {(item, { leaving }) => <i class={leaving ? 'leaving' : ''}>{item}</i>}
    </KeyedList>
  );
  const drawn = () => [...host.querySelectorAll('i')].map((i) => i.textContent + (i.className ? '~' : ''));

  it('keeps a removed item in its place while it leaves, and its elements across redraws', () => {
    vi.useFakeTimers();
    step(() => render(<List items={['a', 'b', 'c']} />, host));
    const c = host.querySelectorAll('i')[2];
    step(() => render(<List items={['a', 'c']} />, host));
    expect(drawn()).toEqual(['a', 'b~', 'c']);
    step(() => {
      vi.advanceTimersByTime(199);
    });
    expect(drawn()).toEqual(['a', 'b~', 'c']);
    step(() => {
      vi.advanceTimersByTime(1);
    });
    expect(drawn()).toEqual(['a', 'c']);
    expect(host.querySelectorAll('i')[1]).toBe(c);
  });

  it('times a departure once, whatever is drawn while the item leaves', () => {
    vi.useFakeTimers();
    step(() => render(<List items={['a', 'b', 'c']} />, host));
    step(() => render(<List items={['a', 'c']} />, host));
    step(() => {
      vi.advanceTimersByTime(150);
    });
    // Other changes drawn meanwhile: neither restarts the leaving item's time.
    step(() => render(<List items={['a', 'c', 'd']} />, host));
    step(() => render(<List items={['c', 'd']} />, host));
    step(() => {
      vi.advanceTimersByTime(50);
    });
    expect(drawn()).toEqual(['a~', 'c', 'd']);
    step(() => {
      vi.advanceTimersByTime(150);
    });
    expect(drawn()).toEqual(['c', 'd']);
  });

  it('takes back an item that returns while leaving', () => {
    vi.useFakeTimers();
    step(() => render(<List items={['a', 'b']} />, host));
    step(() => render(<List items={['a']} />, host));
    step(() => {
      vi.advanceTimersByTime(100);
    });
    step(() => render(<List items={['a', 'b']} />, host));
    step(() => {
      vi.advanceTimersByTime(500);
    });
    expect(drawn()).toEqual(['a', 'b']);
  });
});

interface Seen {
  drawn: string[];
  failures: unknown[];
}

function Follower({ seen, name, active }: { seen: Seen; name: string; active?: boolean }) {
  useAppState((s: AppSnapshot) => seen.drawn.push(`${name}:${s.revision}`), {
    onFailure: (error) => seen.failures.push(error),
    active,
  });
  return null;
}

const mount = (seen: Seen, name = 'a', active?: boolean) => step(() => render(<Follower seen={seen} name={name} active={active} />, host));

describe('useAppState', () => {
  afterEach(removeFakeShell);

  it('draws snapshots not older than the last one drawn, each with the latest handler', async () => {
    const shell: FakeShell = installFakeShell({
      get_snapshot: () => {
        // An event that overtakes the fetch: the older fetch is not drawn.
        shell.emit('app-state', { revision: 5 });
        return { revision: 4 };
      },
    });
    const seen: Seen = { drawn: [], failures: [] };
    mount(seen);
    await settle();
    shell.emit('app-state', { revision: 3 });
    shell.emit('app-state', JSON.stringify({ revision: 5 }));
    mount(seen, 'b');
    shell.emit('app-state', { revision: 6 });
    expect(seen).toEqual({ drawn: ['a:5', 'a:5', 'b:6'], failures: [] });
    step(() => render(null, host));
    shell.emit('app-state', { revision: 7 });
    expect(seen.drawn).toHaveLength(3);
    expect(shell.globals.listeners.get('app-state')?.size ?? 0).toBe(0);
  });

  it('hands a refused fetch to the failure handler and stops listening', async () => {
    const shell = installFakeShell({
      get_snapshot: () => {
        throw '读取状态失败。';
      },
    });
    const seen: Seen = { drawn: [], failures: [] };
    mount(seen);
    await settle();
    await settle();
    expect(seen).toEqual({ drawn: [], failures: ['读取状态失败。'] });
    expect(shell.globals.listeners.get('app-state')?.size ?? 0).toBe(0);
  });

  it('reaches nobody when the component went before the core answered', async () => {
    let answer!: (value: unknown) => void;
    const shell = installFakeShell({ get_snapshot: () => new Promise((resolve) => (answer = resolve)) });
    const seen: Seen = { drawn: [], failures: [] };
    mount(seen);
    await settle();
    step(() => render(null, host));
    answer({ revision: 1 });
    await settle();
    shell.emit('app-state', { revision: 2 });
    expect(seen).toEqual({ drawn: [], failures: [] });
    expect(shell.globals.listeners.get('app-state')?.size ?? 0).toBe(0);
  });

  it('follows nothing while inactive', async () => {
    const shell = installFakeShell({ get_snapshot: () => ({ revision: 1 }) });
    mount({ drawn: [], failures: [] }, 'a', false);
    await settle();
    expect(shell.calls).toEqual([]);
  });
});

describe('useBridgeEvent', () => {
  afterEach(removeFakeShell);

  function Listener({ seen, onListening }: { seen: unknown[]; onListening?: () => void }) {
    useBridgeEvent('test-event', (payload) => seen.push(payload), { onListening });
    return null;
  }

  it('hears events while mounted and stops at unmount', async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const listening = vi.fn();
    step(() => render(<Listener seen={seen} onListening={listening} />, host));
    await settle();
    expect(listening).toHaveBeenCalledTimes(1);
    shell.emit('test-event', 1);
    step(() => render(null, host));
    shell.emit('test-event', 2);
    expect(seen).toEqual([1]);
    expect(shell.globals.listeners.get('test-event')).toBeUndefined();
  });

  it('hears nothing after an unmount that came before the acknowledgement', async () => {
    let acknowledge!: () => void;
    const shell = installFakeShell({ 'plugin:event|listen': () => new Promise<null>((resolve) => (acknowledge = () => resolve(null))) });
    const seen: unknown[] = [];
    const listening = vi.fn();
    step(() => render(<Listener seen={seen} onListening={listening} />, host));
    await settle();
    step(() => render(null, host));
    shell.emit('test-event', 'late');
    acknowledge();
    await settle(2);
    expect(seen).toEqual([]);
    expect(listening).not.toHaveBeenCalled();
    expect(shell.globals.listeners.get('test-event')).toBeUndefined();
  });
});

describe('useEffectEvent', () => {
  // A mount-only effect whose timer reports the latest `label`; `handed`
  // gets the function the hook gave at each drawing.
  function Reporter({ label, seen, handed }: { label: string; seen: string[]; handed: unknown[] }) {
    const report = useEffectEvent(() => seen.push(label));
    useEffect(() => {
      handed.push(report);
    });
    useEffect(() => {
      const timer = window.setInterval(() => report(), 100);
      return () => window.clearInterval(timer);
    }, []);
    return null;
  }

  it('lets an effect that runs once act with the latest props', () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    const handed: unknown[] = [];
    step(() => render(<Reporter label="first" seen={seen} handed={handed} />, host));
    step(() => {
      vi.advanceTimersByTime(100);
    });
    step(() => render(<Reporter label="second" seen={seen} handed={handed} />, host));
    step(() => {
      vi.advanceTimersByTime(100);
    });
    expect(seen).toEqual(['first', 'second']);
    // The same function at every drawing: an effect may hold it.
    expect(handed).toHaveLength(2);
    expect(handed[0]).toBe(handed[1]);
  });
});

describe('permission cards', () => {
  it('follow the core: keep their place, go on clear, ignore what cannot be drawn', () => {
    const start: Card[] = [
      { kind: 'microphone', state: 'notAsked' },
      { kind: 'screen', state: 'denied' },
    ];
    const rows: [string, unknown, Card[]][] = [
      ['an update keeps its place', { kind: 'microphone', state: 'asking' }, [{ kind: 'microphone', state: 'asking' }, start[1]!]],
      ['a new kind goes last', { kind: 'downloads', state: 'notAsked' }, [...start, { kind: 'downloads', state: 'notAsked' }]],
      ['clear removes', { kind: 'microphone', state: 'clear' }, [start[1]!]],
      ['an unknown kind', { kind: 'camera', state: 'notAsked' }, start],
      ['an unknown state', { kind: 'screen', state: 'granted' }, start],
      ['not a card', null, start],
    ];
    for (const [name, update, want] of rows) expect(applyCard(start, update), name).toEqual(want);
  });
});
