// Exchange mode through the client: exchanged, refused with the reason word, usage errors.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  AdapterSpawnError,
  AdapterTimeoutError,
  ExchangeUsageError,
  InvalidRequestError,
  MacAdapter,
  exchange,
} from 'mac-adapter';
import { adapterPath, fakeAdapterPath } from './support/paths.js';

function twoBundles(t: { after(fn: () => void): void }) {
  const dir = mkdtempSync(join(tmpdir(), 'mac-adapter-exchange-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const name of ['A', 'B']) {
    mkdirSync(join(dir, `${name}.app`, 'Contents'), { recursive: true });
    writeFileSync(join(dir, `${name}.app`, 'Contents', 'marker'), name);
  }
  const contents = (name: string) => join(dir, `${name}.app`, 'Contents');
  const marker = (name: string) => readFileSync(join(contents(name), 'marker'), 'utf8');
  return { dir, contents, marker };
}

test('exchange swaps two bundle contents directories, through the function and an adapter', async (t) => {
  const { contents, marker } = twoBundles(t);
  assert.deepEqual(await exchange(contents('A'), contents('B'), { executablePath: adapterPath }), { outcome: 'exchanged' });
  assert.deepEqual([marker('A'), marker('B')], ['B', 'A']);
  // An adapter that was never started runs exchange mode with its own executable.
  const adapter = new MacAdapter({ executablePath: adapterPath });
  assert.deepEqual(await adapter.exchange(contents('A'), contents('B')), { outcome: 'exchanged' });
  assert.deepEqual([marker('A'), marker('B')], ['A', 'B']);
});

test('a swap the file system refuses resolves to refused with the reason word', async (t) => {
  const { dir, contents } = twoBundles(t);
  const missing = join(dir, 'Missing.app', 'Contents');
  assert.deepEqual(await exchange(missing, contents('B'), { executablePath: adapterPath }), {
    outcome: 'refused',
    reason: 'enoent',
  });
});

test('paths the adapter does not accept reject with its usage message', async (t) => {
  const { contents } = twoBundles(t);
  const cases: [string, string, string][] = [
    ['relative/A.app/Contents', contents('B'), 'each path must be an absolute <name>.app/Contents path.'],
    [contents('A'), `${contents('B')}/`, 'each path must be an absolute <name>.app/Contents path.'],
    [contents('A'), contents('A'), 'the two paths must differ.'],
  ];
  for (const [from, to, message] of cases) {
    await assert.rejects(exchange(from, to, { executablePath: adapterPath }), (error: unknown) => {
      assert.ok(error instanceof ExchangeUsageError);
      assert.deepEqual([error.message, error.exitCode], [message, 64]);
      return true;
    });
  }
  await assert.rejects(
    exchange(`${contents('A')}\ud800`, contents('B'), { executablePath: adapterPath }),
    InvalidRequestError,
  );
  await assert.rejects(
    exchange(contents('A'), contents('B'), { executablePath: adapterPath, signal: AbortSignal.abort() }),
    { name: 'AbortError' },
  );
});

test('an exchange that hangs or cannot start rejects with the package\'s own errors', async (t) => {
  const { contents } = twoBundles(t);
  const env = { ...process.env, FAKE_ADAPTER_MODE: 'silent' };
  await assert.rejects(
    exchange(contents('A'), contents('B'), { executablePath: fakeAdapterPath, env, timeoutMs: 200 }),
    (error: unknown) => {
      assert.ok(error instanceof AdapterTimeoutError);
      assert.deepEqual([error.operation, error.timeoutMs], ['exchange', 200]);
      return true;
    },
  );
  await assert.rejects(exchange(contents('A'), contents('B'), { executablePath: '/nonexistent/mac-adapter' }), (error: unknown) => {
    assert.ok(error instanceof AdapterSpawnError);
    assert.equal((error.cause as NodeJS.ErrnoException).code, 'ENOENT');
    return true;
  });
});
