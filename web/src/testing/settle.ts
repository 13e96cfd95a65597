// Lets what the code under test set going come to rest: its promise
// callbacks and the timers they start, `rounds` times over, each round
// moving the clock `stepMs` on. Under a test's fake clock the clock is
// advanced (which also runs the promise callbacks in between); on the real
// one each round waits for a timer of `stepMs`.
import { vi } from 'vitest';

export async function settle(rounds = 1, stepMs = 0): Promise<void> {
  for (let i = 0; i < rounds; i += 1) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(stepMs);
    else await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}
