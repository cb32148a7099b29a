// The shared timers of the calls' time limits: expiry per duration, settled items, an emptied list.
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
    const item: Item = { name, timeoutMs, deadline: 0, settled: false, older: undefined, newer: undefined, listed: false };
    deadlines.add(item);
    return item;
  };
  const settle = (item: Item) => {
    item.settled = true;
    deadlines.release(item);
  };
  // Many settled items around the few left waiting in one list.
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

test('a list emptied and filled again expires the new items at their own deadlines', async () => {
  const expired: [string, number][] = [];
  const started = performance.now();
  const deadlines = new Deadlines<Item>((item) => {
    item.settled = true;
    expired.push([item.name, performance.now() - started]);
  });
  const make = (name: string): Item => {
    const item: Item = { name, timeoutMs: 60, deadline: 0, settled: false, older: undefined, newer: undefined, listed: false };
    deadlines.add(item);
    return item;
  };
  deadlines.release(make('first')); // leaves the list empty with its timer armed
  await delay(30);
  const [a, b, c] = [make('a'), make('b'), make('c')];
  deadlines.release(b); // from the middle
  deadlines.release(a); // the oldest
  await delay(120);
  assert.deepEqual(expired.map(([name]) => name), ['c']);
  assert.ok(expired[0]![1] >= 89, `c expired after ${expired[0]![1]} ms, not at the first item's deadline`);
  assert.equal(c.settled, true);
});
