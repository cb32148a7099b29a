// The shared timers of the calls' time limits: expiry per duration, settled items, compaction.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { Deadlines, type Expiring } from '../src/deadlines.js';

interface Item extends Expiring {
  name: string;
}

test('only items left unsettled expire, each queue in its own time', async () => {
  const expired: string[] = [];
  const deadlines = new Deadlines<Item>((item) => {
    item.settled = true;
    deadlines.release(item);
    expired.push(item.name);
  });
  const make = (name: string, timeoutMs: number): Item => {
    const item = { name, timeoutMs, deadline: 0, settled: false };
    deadlines.add(item);
    return item;
  };
  const settle = (item: Item) => {
    item.settled = true;
    deadlines.release(item);
  };
  // Enough settled items in one queue to make it compact itself while live ones wait.
  const crowd = Array.from({ length: 300 }, (_, i) => make(`crowd${i}`, 40));
  const slow = make('slow', 120);
  const quick = make('quick', 10);
  const answered = make('answered', 10);
  settle(answered);
  crowd.forEach((item, i) => i % 100 !== 7 && settle(item));
  await delay(80);
  assert.deepEqual(expired, ['quick', 'crowd7', 'crowd107', 'crowd207']);
  settle(slow);
  await delay(80);
  assert.deepEqual(expired, ['quick', 'crowd7', 'crowd107', 'crowd207'], 'a settled item never expires');
  assert.equal(quick.settled, true);
});
