// Byte sizes and the texts of file deliveries.
import { formatNumber, localeTag, playerCopy } from '../i18n';

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const text = new Intl.NumberFormat(localeTag(), { maximumFractionDigits: unit === 0 ? 0 : 1 }).format(value);
  return `${text} ${UNITS[unit]}`;
}

export function deliverySize(delivery: { files: { size: number }[] }): number {
  return delivery.files.reduce((sum, f) => sum + f.size, 0);
}

export function filesLabel(files: { name: string; size: number }[]): string {
  const [only] = files;
  if (files.length === 1 && only) return only.name;
  return playerCopy('drops.files', {
    count: formatNumber(files.length),
    size: formatBytes(deliverySize({ files })),
  });
}

export function daysLeft(expirySeconds: number, nowMs: number = Date.now()): number {
  return Math.max(1, Math.ceil((expirySeconds * 1000 - nowMs) / 86_400_000));
}

// "Expires in n days" for an offer's expiry in Unix seconds; nothing for an
// offer that gives none (0, or not a time at all).
export function expiryText(expirySeconds: number, nowMs: number = Date.now()): string {
  if (!Number.isFinite(expirySeconds) || expirySeconds <= 0) return '';
  return playerCopy('friendFiles.expires', { days: formatNumber(daysLeft(expirySeconds, nowMs)) });
}

export interface FileLimits {
  maxBytes?: number;
  maxCount?: number;
}

export function friendFileError(code: string | null | undefined, limits?: FileLimits | null): string {
  const text = code ?? '';
  if (text.includes('not_friend')) return playerCopy('friendFiles.notFriend');
  if (text.includes('daily_limit')) return playerCopy('friendFiles.dailyLimit');
  if (text.includes('too_large') && limits?.maxBytes !== undefined) {
    return playerCopy('friendFiles.tooLarge', { size: formatBytes(limits.maxBytes) });
  }
  if (text.includes('too_many') && limits?.maxCount !== undefined) {
    return playerCopy('friendFiles.tooMany', { count: limits.maxCount });
  }
  if (text.includes('unreadable')) return playerCopy('drops.unreadable');
  return playerCopy('friendFiles.failed');
}

export function isLimitError(code: string | null | undefined): boolean {
  const text = code ?? '';
  return text.includes('too_large') || text.includes('too_many');
}
