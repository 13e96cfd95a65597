// The service's survey as the page uses it: the questions and the persona's
// option lists. Anything else in the answer is refused with a clear error,
// so a bad answer never draws half a page.
import { hasPlayerCopy, playerCopy, type CatalogueKey } from '../../i18n';

// The text of one of the service's ids (a question, an option, a style);
// the id itself when the catalogue has none.
export function serviceCopy(key: string, id: string): string {
  return hasPlayerCopy(key) ? playerCopy(key as CatalogueKey) : id;
}
export interface Question {
  id: string;
  options: string[];
  // 0 any number, 1 exactly one, n > 1 up to n.
  max: number;
}

export interface PersonaOptions {
  talkStyles: string[];
  bonds: string[];
  roles: string[];
}

export interface Survey {
  questions: Question[];
  persona: PersonaOptions;
}

export const EMPTY_PERSONA: PersonaOptions = { talkStyles: [], bonds: [], roles: [] };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function texts(value: unknown, what: string): string[] {
  if (!Array.isArray(value) || !value.every((v) => typeof v === 'string' && v !== '')) {
    throw new Error(`survey: ${what} is not a list of texts`);
  }
  return value as string[];
}

export function readSurvey(value: unknown): Survey {
  if (!isObject(value) || !Array.isArray(value.questions)) throw new Error('survey: no question list');
  const questions = value.questions.map((q, i): Question => {
    if (!isObject(q) || typeof q.id !== 'string' || q.id === '') throw new Error(`survey: question ${i} has no id`);
    const max = q.max;
    if (typeof max !== 'number' || !Number.isInteger(max) || max < 0) throw new Error(`survey: ${q.id} has a bad max`);
    return { id: q.id, options: texts(q.options, `${q.id}.options`), max };
  });
  const persona = isObject(value.persona) ? value.persona : {};
  return {
    questions,
    persona: {
      talkStyles: texts(persona.talkStyles ?? [], 'talkStyles'),
      bonds: texts(persona.bonds ?? [], 'bonds'),
      roles: texts(persona.roles ?? [], 'roles'),
    },
  };
}

export interface CharacterItem {
  id: string;
  name: string;
  gender: string;
  description: string;
  pictureUrl: string | null;
  idle: { id: string; url: string } | null;
  // One of the player's own published creations.
  mine?: boolean;
}

// The character list; entries without an id or a name are left out.
export function readCharacters(value: unknown): CharacterItem[] {
  if (!Array.isArray(value)) throw new Error('characters: not a list');
  return value.filter(isObject).flatMap((c): CharacterItem[] => {
    if (typeof c.id !== 'string' || typeof c.name !== 'string' || c.id === '') return [];
    const idle = isObject(c.idle) && typeof c.idle.id === 'string' && typeof c.idle.url === 'string' ? c.idle : null;
    return [
      {
        id: c.id,
        name: c.name,
        gender: typeof c.gender === 'string' ? c.gender : 'other',
        description: typeof c.description === 'string' ? c.description : '',
        pictureUrl: typeof c.pictureUrl === 'string' ? c.pictureUrl : typeof c.avatarUrl === 'string' ? c.avatarUrl : null,
        idle: idle ? { id: idle.id as string, url: idle.url as string } : null,
      },
    ];
  });
}

// The player's creations as the catalogue split reads them; entries without
// an id are left out, and one not marked published counts as unpublished.
export function readCreations(value: unknown): { id: string; published: boolean }[] {
  if (!Array.isArray(value)) throw new Error('creations: not a list');
  return value
    .filter(isObject)
    .flatMap((c) => (typeof c.id === 'string' && c.id !== '' ? [{ id: c.id, published: c.published === true }] : []));
}

// The catalogue to show: the characters that are not the player's own,
// then the player's published ones, marked mine; an unpublished creation
// shows in neither.
export function splitCatalogue(characters: CharacterItem[], creations: { id: string; published: boolean }[]): CharacterItem[] {
  const own = new Map(creations.map((c) => [c.id, c.published]));
  const featured = characters.filter((c) => !own.has(c.id));
  const mine = characters.filter((c) => own.get(c.id) === true).map((c) => ({ ...c, mine: true }));
  return [...featured, ...mine];
}
