// A clock a test moves: timers run when their time has come.
export class Clock {
  now = 0;
  private timers = new Map<number, { at: number; work: () => void }>();
  private next = 1;
  set = (work: () => void, ms: number) => {
    const id = this.next++;
    this.timers.set(id, { at: this.now + ms, work });
    return id;
  };
  clear = (id: unknown) => void this.timers.delete(id as number);
  advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.now = due[1].at;
      due[1].work();
    }
    this.now = end;
  }
}
