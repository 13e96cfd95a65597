// The chat page for the browser flows: the mocked bridge answers what the
// view asks at start for character c1 with an empty history, plus a flow's
// own answers.
import type { Page } from 'playwright-core';
import { developmentCatalogue } from '../../testing/catalogue';
import { openPage, type Harness, type MockOptions } from '../../testing/harness';

export function openChatPage(harness: Harness, answers: Record<string, unknown>, options: MockOptions = {}): Promise<Page> {
  return openPage(harness, '?view=chat', {
    ...options,
    label: 'chat',
    answers: {
      get_player_i18n: developmentCatalogue(),
      get_snapshot: { revision: 1, characterId: 'c1', chat: { busy: false, dayContext: null }, replyOptions: [] },
      take_chat_intent: { draft: null, voice: false, unsent: '' },
      chat_history: { turns: [], more: false },
      character: { name: 'Mia' },
      ...answers,
    },
  });
}
