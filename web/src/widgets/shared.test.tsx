// @vitest-environment happy-dom
// The shared pieces of the views, as components in a DOM: the text field's
// composition guard, the toast, the dialog, the keyed list with leaving
// items, bridge subscriptions that end with the component, and the
// permission cards' update rule.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBridgeEvent } from '../hooks/use-bridge-event';
import { installFakeShell, removeFakeShell, settle } from '../testing/fake-shell';
import { Dialog } from './dialog';
import { KeyedList } from './keyed-list';
import { applyCard, type Card } from './permission-cards';
import { TextField } from './text-field';
import { Toast, useToast, type ToastControl } from './toast';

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

describe('TextField', () => {
  it('confirms on Enter, never an Enter of an input method', () => {
    const rows: { name: string; before?: 'start' | 'end'; init: KeyboardEventInit; entered: boolean }[] = [
      { name: 'plain Enter', init: { key: 'Enter' }, entered: true },
      { name: 'another key', init: { key: 'a' }, entered: false },
      { name: 'composing', init: { key: 'Enter', isComposing: true }, entered: false },
      { name: 'keyCode 229 after the composition ended', before: 'end', init: { key: 'Enter', keyCode: 229 }, entered: false },
      { name: 'inside a composition', before: 'start', init: { key: 'Enter' }, entered: false },
    ];
    for (const row of rows) {
      const entered = vi.fn();
      render(<TextField key={row.name} name="x" label="X" onEnter={entered} />, host);
      const input = host.querySelector('input')!;
      if (row.before === 'start') input.dispatchEvent(new CompositionEvent('compositionstart'));
      if (row.before === 'end') {
        input.dispatchEvent(new CompositionEvent('compositionstart'));
        input.dispatchEvent(new CompositionEvent('compositionend'));
      }
      key(input, row.init);
      expect(entered.mock.calls.length, row.name).toBe(row.entered ? 1 : 0);
    }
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

describe('Dialog', () => {
  it('opens modal, and Escape asks its owner to close it', () => {
    const closes = vi.fn();
    function Owner() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>open</button>
          <Dialog open={open} label="Settings" onClose={() => { closes(); setOpen(false); }}>
            <p>inside</p>
          </Dialog>
        </>
      );
    }
    step(() => render(<Owner />, host));
    const dialog = host.querySelector('dialog')!;
    expect([dialog.open, dialog.textContent]).toEqual([false, '']);
    step(() => {
      host.querySelector('button')!.click();
    });
    expect([dialog.open, dialog.getAttribute('aria-label'), dialog.textContent]).toEqual([true, 'Settings', 'inside']);
    const cancel = new Event('cancel', { cancelable: true });
    step(() => {
      dialog.dispatchEvent(cancel);
    });
    expect([cancel.defaultPrevented, closes.mock.calls.length, dialog.open]).toEqual([true, 1, false]);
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
    await settle();
    await settle();
    expect(seen).toEqual([]);
    expect(listening).not.toHaveBeenCalled();
    expect(shell.globals.listeners.get('test-event')).toBeUndefined();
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
