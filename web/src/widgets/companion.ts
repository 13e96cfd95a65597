// The companion's arithmetic: days together, the together label, intimacy.
import { formatNumber, playerCopy } from '../i18n';

export const DAY_MS = 86_400_000;

export interface TogetherDays {
  day: number;
  years: number;
  birthday: number;
  birthdayToday: boolean;
  slept: boolean;
  metDays: number;
  metYears: number;
  anniversaryToday: boolean;
}

// The UTC midnight of the local calendar date of a time in milliseconds.
export function localDate(ms: number): number {
  const d = new Date(ms);
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
}

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function anniversary(date: number, year: number): number {
  const d = new Date(date);
  const month = d.getUTCMonth();
  let day = d.getUTCDate();
  if (month === 1 && day === 29 && !isLeap(year)) day = 28;
  return Date.UTC(year, month, day);
}

// Whole years from one date to another and the days left over.
export function wholeYears(from: number, to: number): { years: number; days: number } {
  const toYear = new Date(to).getUTCFullYear();
  let years = toYear - new Date(from).getUTCFullYear();
  let last = anniversary(from, toYear);
  if (last > to) {
    years -= 1;
    last = anniversary(from, toYear - 1);
  }
  return { years, days: Math.round((to - last) / DAY_MS) };
}

export function togetherDays(
  startSeconds: number,
  sleptDays: number,
  endSeconds: number | null,
  nowMs: number = Date.now(),
): TogetherDays {
  const today = localDate(nowMs);
  const end = endSeconds === null ? today : localDate(endSeconds * 1000);
  const met = localDate(startSeconds * 1000);
  const birthday = met + sleptDays * DAY_MS;
  const life = wholeYears(birthday, end);
  const known = wholeYears(met, today);
  const slept = sleptDays >= 1;
  return {
    day: Math.round((end - birthday) / DAY_MS) + 1,
    years: life.years,
    birthday,
    birthdayToday: endSeconds === null && life.years >= 1 && life.days === 0,
    slept,
    metDays: Math.round((today - met) / DAY_MS) + 1,
    metYears: known.years,
    anniversaryToday: slept && known.years >= 1 && known.days === 0,
  };
}

export function togetherLabel(days: TogetherDays): string {
  return days.years > 0
    ? playerCopy('together.year', { count: formatNumber(days.years) })
    : playerCopy('together.day', { count: formatNumber(days.day) });
}

export interface Intimacy {
  value: number;
  floor: number;
  next: number | null;
}

export function intimacyPercent(companion: Intimacy): number {
  if (companion.next === null) return 100;
  return Math.min(100, ((companion.value - companion.floor) / (companion.next - companion.floor)) * 100);
}
