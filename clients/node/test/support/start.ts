// Starts the adapter under test with the schema check on the wire, and closes it after the test.
import type { TestContext } from 'node:test';
import { MacAdapter, type MacAdapterOptions } from 'mac-adapter';
import { wireCheck } from './wire.js';

/**
 * A started MacAdapter for `options`, closed when the test ends. Every line of the real and
 * scripted adapters is held to the schema; the fake adapter's lines are wrong on purpose.
 */
export async function startAdapter(t: TestContext, options: MacAdapterOptions): Promise<MacAdapter> {
  const adapter = createAdapter(t, options);
  await adapter.start();
  return adapter;
}

/** Like startAdapter, without starting it: for listeners that must see the first events. */
export function createAdapter(t: TestContext, options: MacAdapterOptions): MacAdapter {
  let onLine = options.onLine;
  if (!options.executablePath?.endsWith('.mjs')) {
    const check = wireCheck();
    const own = options.onLine;
    onLine = own ? (direction, line) => (check(direction, line), own(direction, line)) : check;
  }
  const adapter = new MacAdapter(onLine ? { ...options, onLine } : options);
  t.after(() => adapter.close({ killAfterMs: 1000 }));
  return adapter;
}
