// Time limits for many waiting items on few timers: one queue and one timer per duration.

/** Something that can run out of time. */
export interface Expiring {
  /** When it runs out, on performance.now()'s clock. */
  deadline: number;
  /** Its duration, which names its queue. */
  timeoutMs: number;
  /** Set once it is settled, by its deadline or otherwise. */
  settled: boolean;
}

interface Queue<T> {
  items: T[];
  head: number;
  live: number;
  timer: NodeJS.Timeout | undefined;
  firing: boolean;
}

/**
 * Items of the same duration expire in the order they were added, so each duration needs one
 * queue and one timer armed for its oldest item: far cheaper than a timer per item when
 * thousands of calls a second come and go. Settled items leave their queue lazily.
 */
export class Deadlines<T extends Expiring> {
  readonly #queues = new Map<number, Queue<T>>();
  readonly #expire: (item: T) => void;

  /** `expire` is called for each item whose deadline passed unsettled; it must settle it. */
  constructor(expire: (item: T) => void) {
    this.#expire = expire;
  }

  /** Starts `item`'s time: it expires `item.timeoutMs` from now unless settled first. */
  add(item: T): void {
    item.deadline = performance.now() + item.timeoutMs;
    let queue = this.#queues.get(item.timeoutMs);
    if (!queue) {
      queue = { items: [], head: 0, live: 0, timer: undefined, firing: false };
      this.#queues.set(item.timeoutMs, queue);
    }
    queue.items.push(item);
    queue.live += 1;
    queue.timer ??= setTimeout(() => this.#fire(queue), item.timeoutMs);
  }

  /** To be called once when `item` is settled. */
  release(item: T): void {
    const queue = this.#queues.get(item.timeoutMs);
    if (!queue) return;
    queue.live -= 1;
    const waiting = queue.items.length - queue.head;
    if (queue.live === 0) {
      clearTimeout(queue.timer);
      this.#queues.delete(item.timeoutMs);
    } else if (!queue.firing && waiting > 64 && queue.live * 2 < waiting) {
      queue.items = queue.items.slice(queue.head).filter((waiter) => !waiter.settled);
      queue.head = 0;
    }
  }

  #fire(queue: Queue<T>): void {
    queue.timer = undefined;
    queue.firing = true;
    const now = performance.now();
    try {
      while (queue.head < queue.items.length) {
        const item = queue.items[queue.head] as T;
        if (!item.settled) {
          // Timers keep whole milliseconds; what is left of a millisecond counts as run out.
          if (item.deadline - now >= 1) {
            queue.timer = setTimeout(() => this.#fire(queue), item.deadline - now);
            return;
          }
          this.#expire(item);
        }
        queue.head += 1;
      }
      queue.items = [];
      queue.head = 0;
    } finally {
      queue.firing = false;
    }
  }
}
