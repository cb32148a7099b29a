// Time limits for many waiting items on few timers: one list and one timer per duration.

/** Something that can run out of time. The fields are the Deadlines' own bookkeeping. */
export interface Expiring {
  /** When it runs out, on performance.now()'s clock. */
  deadline: number;
  /** Its duration, which names its list. */
  timeoutMs: number;
  /** Set once it is settled, by its deadline or otherwise. */
  settled: boolean;
  /** Its neighbours in its list while it waits there. */
  older: Expiring | undefined;
  newer: Expiring | undefined;
  listed: boolean;
}

interface List {
  timeoutMs: number;
  oldest: Expiring | undefined;
  newest: Expiring | undefined;
  /** Armed for the oldest item's deadline or earlier; unref()ed while the list is empty. */
  timer: NodeJS.Timeout | undefined;
}

/**
 * Items of the same duration expire in the order they were added, so each duration needs one
 * list and one timer armed for its oldest item: far cheaper than a timer per item when
 * thousands of calls a second come and go. A settled item leaves its list at once, so that
 * nothing keeps it alive for the garbage collector to move into the old generation.
 */
export class Deadlines<T extends Expiring> {
  readonly #lists = new Map<number, List>();
  readonly #expire: (item: T) => void;

  /** `expire` is called for each item whose deadline passed unsettled; it must settle it. */
  constructor(expire: (item: T) => void) {
    this.#expire = expire;
  }

  /** Starts `item`'s time: it expires `item.timeoutMs` from now unless released first. */
  add(item: T): void {
    // Whole milliseconds, rounded up: small integers need no allocation of their own.
    item.deadline = Math.ceil(performance.now()) + item.timeoutMs;
    let list = this.#lists.get(item.timeoutMs);
    if (!list) {
      list = { timeoutMs: item.timeoutMs, oldest: undefined, newest: undefined, timer: undefined };
      this.#lists.set(item.timeoutMs, list);
    }
    const newest = list.newest;
    item.older = newest;
    item.newer = undefined;
    item.listed = true;
    if (newest) newest.newer = item;
    else {
      list.oldest = item;
      // A timer left from earlier items fires no later than this item's deadline.
      if (list.timer) list.timer.ref();
      else list.timer = setTimeout(() => this.#fire(list), item.timeoutMs);
    }
    list.newest = item;
  }

  /** To be called once when `item` is settled. */
  release(item: T): void {
    if (!item.listed) return;
    const list = this.#lists.get(item.timeoutMs) as List;
    this.#unlink(list, item);
    // The timer stays for the next item, without holding the process open meanwhile.
    if (!list.oldest) list.timer?.unref();
  }

  #unlink(list: List, item: Expiring): void {
    const { older, newer } = item;
    if (older) older.newer = newer;
    else list.oldest = newer;
    if (newer) newer.older = older;
    else list.newest = older;
    item.older = undefined;
    item.newer = undefined;
    item.listed = false;
  }

  #fire(list: List): void {
    list.timer = undefined;
    const now = performance.now();
    let item = list.oldest;
    while (item) {
      // Timers keep whole milliseconds; what is left of a millisecond counts as run out.
      if (item.deadline - now >= 1) {
        list.timer = setTimeout(() => this.#fire(list), item.deadline - now);
        return;
      }
      this.#unlink(list, item);
      this.#expire(item as T);
      item = list.oldest;
    }
    this.#lists.delete(list.timeoutMs);
  }
}
