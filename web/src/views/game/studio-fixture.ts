// A creation record as the service sends it, for the studio's tests: a
// draft named Rain with one reference photo, `change` on top.
export const CREATION_ID = '0190a1b2c3d4e5f60718293a4b5c6d7e';
export const OTHER_CREATION_ID = '0190a1b2c3d4e5f60718293a4b5c6d7f';

export function creationRecord(change: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: CREATION_ID,
    name: 'Rain',
    gender: 'female',
    age: 22,
    rating: 0,
    style: 'anime',
    framing: 'half',
    description: 'A quiet girl from the harbour town',
    personality: 'calm',
    appearance: 'silver hair',
    registered: false,
    published: false,
    listed: false,
    delisted: false,
    talked: false,
    ready: false,
    revision: 3,
    masterDraftId: null,
    hasHub: false,
    steps: [],
    sheets: [],
    references: ['f1'],
    idles: [],
    pendingIdles: [],
    voices: [],
    voiceChoice: null,
    voiceCloned: false,
    profile: null,
    ...change,
  };
}
