// @vitest-environment happy-dom
// The creation studio drawn from its state on a fake bridge: which controls
// a creation's state offers (deletion, idle removal, the queue line, the
// finishing buttons, the failed look card), the tabs' dots, and the
// catalogue's texts falling back to the studio's own.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog, resetCatalogForTests, setLocale } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import { StudioView } from './studio';
import { creationRecord, CREATION_ID } from './studio-fixture';
import { StudioModel, type StudioState } from './studio-model';
import { useHeld } from './held-state';

let root: HTMLElement;
let studio: StudioModel;

const q = (selector: string) => root.querySelector<HTMLElement>(selector);
const all = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const texts = (selector: string) => all(selector).map((e) => e.textContent ?? '');

const registered = (change: Record<string, unknown> = {}) =>
  creationRecord({
    registered: true,
    hasHub: true,
    masterDraftId: 's1',
    sheets: [{ id: 's1', status: 'ready', fileId: 'x1', chosen: true, created: 1 }],
    profile: { persona: 'She is calm.', baseOutfit: 'white dress', revision: 7 },
    idles: [{ candidateId: 'i1', seconds: 4 }],
    ...change,
  });

function Page() {
  const [state, model] = useHeld<StudioState, StudioModel>(
    (host) => new StudioModel({ ...host, choose: () => {}, listingChanged: () => {} }, { play: () => ({ stop: () => {} }), now: () => 0 }),
    () => {},
  );
  studio = model;
  return <StudioView studio={model} state={state} />;
}

// The studio of one creation whose record is `record`, on `tab`.
async function mount(record: Record<string, unknown>, tab: StudioState['tab'] = 'look', list: unknown[] = [record]): Promise<void> {
  installFakeShell({
    log_client_event: () => null,
    content_level: () => ({ level: 0, max: 2 }),
    creations: () => list,
    creation: () => record,
    creation_reference_image: () => 'stream://ref',
    creation_image: () => 'stream://look',
    creation_actions: () => ({ actions: [] }),
    creation_action_options: () => ({ models: [], maxActions: 6 }),
  });
  render(<Page />, root);
  studio.opened();
  await settle(3);
  if (tab !== null) {
    studio.openCreation(CREATION_ID, tab);
    await settle(3);
  }
}

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 15, 12) });
  installCatalog(developmentCatalogue());
  setLocale('zh');
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  studio.dispose();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('list', () => {
  it('offers deletion only for creations nobody talked with, and names an untitled one', async () => {
    await mount(creationRecord(), 'look', [creationRecord({ name: '' }), creationRecord({ id: 'other', talked: true, published: true })]);
    studio.back();
    await settle(3);
    expect(texts('.st-card-name')).toEqual(['未命名角色', 'Rain']);
    expect(all('.st-card').map((card) => card.querySelector('[data-cm="delete-ask"]') !== null)).toEqual([true, false]);
    expect(texts('.st-pill')).toEqual(['草稿', '仅自己可见']);
  });
});

describe('studio screen', () => {
  it('shows only the hint instead of a delete button once somebody talked', async () => {
    const rows: { name: string; change: Record<string, unknown>; button: string | null; hint: boolean }[] = [
      { name: 'a draft', change: { registered: false }, button: '删除草稿', hint: false },
      { name: 'a character', change: {}, button: '删除角色', hint: false },
      { name: 'talked with', change: { talked: true }, button: null, hint: true },
    ];
    for (const row of rows) {
      await mount(registered(row.change));
      expect(q('.st-delete [data-cm="delete-ask"]')?.textContent ?? null, row.name).toBe(row.button);
      expect(q('.st-delete')?.textContent?.includes('已有对话记录，无法删除'), row.name).toBe(row.hint);
      render(null, root);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('offers the finishing buttons by the creation stage', async () => {
    const rows: { name: string; change: Record<string, unknown>; actions: string[]; finishDisabled?: boolean }[] = [
      { name: 'not ready', change: { ready: false }, actions: ['finish'], finishDisabled: true },
      { name: 'ready', change: { ready: true }, actions: ['finish'], finishDisabled: false },
      { name: 'private', change: { published: true }, actions: ['try', 'publish'] },
      { name: 'listed', change: { published: true, listed: true }, actions: ['try', 'withdraw'] },
      { name: 'taken down', change: { published: true, listed: true, delisted: true }, actions: ['try'] },
    ];
    for (const row of rows) {
      await mount(registered(row.change));
      expect(all('.st-finish button').map((b) => b.dataset.cm), row.name).toEqual(row.actions);
      if (row.finishDisabled !== undefined) expect((q('[data-cm="finish"]') as HTMLButtonElement).disabled, row.name).toBe(row.finishDisabled);
      render(null, root);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('marks the tab that waits next with a dot', async () => {
    const rows: { name: string; record: Record<string, unknown>; dots: string[] }[] = [
      { name: 'a draft', record: creationRecord(), dots: ['look'] },
      { name: 'no profile', record: registered({ profile: null }), dots: ['profile'] },
      { name: 'no idle', record: registered({ idles: [] }), dots: ['idle'] },
      { name: 'complete', record: registered(), dots: [] },
    ];
    for (const row of rows) {
      await mount(row.record);
      expect(all('.st-tab.has-dot').map((t) => t.dataset.value), row.name).toEqual(row.dots);
      render(null, root);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('shows a failed or uncertain look as failed, its error as text cut to 120', async () => {
    await mount(
      registered({
        sheets: [
          { id: 's1', status: 'ready', fileId: 'x1', chosen: true, created: 3 },
          { id: 's2', status: 'uncertain', fileId: 'x2', created: 2, error: `<b>${'e'.repeat(130)}` },
          { id: 's3', status: 'ready', created: 1 },
        ],
      }),
    );
    expect(all('.st-sheet').map((s) => s.classList.contains('is-failed'))).toEqual([false, true, true]);
    expect(q('[data-key="sheet:s2"] small')?.textContent).toBe(`<b>${'e'.repeat(117)}`);
    expect(q('[data-key="sheet:s2"] b')).toBeNull();
  });
});

describe('tabs', () => {
  it('offers idle removal only while more than one idle is left, and a queue line only for a waiting idle', async () => {
    await mount(registered({ pendingIdles: [{ kind: 'frame', queued: 0 }, { kind: 'idle', queued: 3 }] }), 'idle');
    expect(all('[data-cm="idle-remove"]')).toHaveLength(0);
    expect(texts('.st-clip.is-pending > span:not(.st-dots)')).toEqual(['姿势帧处理中…', '待机生成中…']);
    expect(texts('.st-clip.is-pending small')).toEqual(['排队中，前面还有 3 个']);
    render(null, root);
    studio.dispose();
    removeFakeShell();
    await mount(registered({ idles: [{ candidateId: 'i1' }, { candidateId: 'i2' }] }), 'idle');
    expect(all('[data-cm="idle-remove"]').map((b) => b.dataset.candidate)).toEqual(['i1', 'i2']);
  });

  it('shows what a tab waits for until the creation is far enough', async () => {
    const rows: { tab: StudioState['tab']; record: Record<string, unknown>; text: string }[] = [
      { tab: 'voice', record: creationRecord(), text: '请先在「形象」页选定一张定妆照' },
      { tab: 'idle', record: registered({ hasHub: false }), text: '请先在「形象」页选定一张定妆照' },
      { tab: 'actions', record: registered({ idles: [] }), text: '请先完成形象定妆并生成至少 1 段待机' },
    ];
    for (const row of rows) {
      await mount(row.record, row.tab);
      expect(q('.st-main .st-empty')?.textContent, row.tab).toBe(row.text);
      render(null, root);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('hides the add tile at six references', async () => {
    await mount(registered({ references: ['a', 'b', 'c', 'd', 'e', 'f'] }));
    expect(all('.st-ref:not(.st-ref-add)')).toHaveLength(6);
    expect(q('[data-cm="ref-add"]')).toBeNull();
    expect(q('.st-block h3 small')?.textContent).toBe('6 / 6 张');
  });
});
