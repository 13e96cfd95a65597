// Her closeness as the menu's status row draws it, read from a companion
// record (a game state's `companion`, or what `game_remembered` kept). The
// level is what the `her` page shows too; the ring needs the points on top
// of it, which a companion may not carry yet: then the ring stays empty and
// the title says the level alone.
import { playerCopy } from '../../../i18n';
import { intimacyPercent, type Intimacy } from '../../../widgets/companion';

export interface Closeness {
  level: number;
  points: Intimacy | null;
}

export function readCloseness(companion: unknown): Closeness | null {
  const intimacy = (companion as { intimacy?: unknown } | null)?.intimacy;
  if (intimacy === null || typeof intimacy !== 'object') return null;
  const { level, value, floor, next } = intimacy as Record<string, unknown>;
  if (typeof level !== 'number') return null;
  const points =
    typeof value === 'number' && typeof floor === 'number' ? { value, floor, next: typeof next === 'number' ? next : null } : null;
  return { level, points };
}

// The ring's percent, the level text and the title of the status row.
export function closenessStatus(closeness: Closeness | null): { percent: number; level: string; title: string } {
  if (!closeness) return { percent: 0, level: 'Lv. —', title: playerCopy('intimacyUnavailable') };
  const level = `Lv.${closeness.level}`;
  const points = closeness.points;
  if (!points) return { percent: 0, level, title: `${playerCopy('intimacy')} ${level}` };
  const title =
    points.next === null
      ? playerCopy('intimacyMax', { value: points.value })
      : playerCopy('intimacyNext', { value: points.value, remaining: points.next - points.value });
  return { percent: intimacyPercent(points), level, title };
}
