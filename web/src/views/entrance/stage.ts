// The `Stage` the core answers `entrance_stage` with, checked before use:
// a stage of another shape fails the view (which then closes).

export interface StageRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Stage {
  id: number;
  source: string;
  bond: string | null;
  width: number;
  height: number;
  her: StageRect;
  foot: number;
  name: string;
  description: string;
  picture: string | null;
  volume: number;
  skip: string;
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown): v is string | null => v === null || isText(v);

export function readStage(raw: unknown): Stage {
  const s = raw as Partial<Record<keyof Stage, unknown>> | null;
  const her = s?.her as Partial<Record<keyof StageRect, unknown>> | null | undefined;
  const valid =
    s !== null && typeof s === 'object' && isNumber(s.id) && isText(s.source) && textOrNull(s.bond) &&
    isNumber(s.width) && isNumber(s.height) && isNumber(s.foot) && isText(s.name) && isText(s.description) &&
    textOrNull(s.picture) && isNumber(s.volume) && isText(s.skip) && her !== null && typeof her === 'object' &&
    isNumber(her.x) && isNumber(her.y) && isNumber(her.width) && isNumber(her.height);
  if (!valid) throw new Error('登场数据无效。');
  return raw as Stage;
}
