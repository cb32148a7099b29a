// Start, death, restart with backoff and close, against the real, scripted and fake adapters.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  AdapterClosedError,
  AdapterExitedError,
  AdapterSpawnError,
  AdapterStuckError,
  AdapterTimeoutError,
  MacAdapterError,
  ProtocolError,
  UsageError,
  type ExitInfo,
  type MacAdapterOptions,
  type RestartInfo,
} from 'mac-adapter';
import { adapterEnv, makeHome } from './support/home.js';
import { adapterPath, fakeAdapterPath, scriptedAdapterPath } from './support/paths.js';
import { createAdapter, startAdapter } from './support/start.js';
import { assertWireMatchedSchema } from './support/wire.js';

const home = makeHome([{ folder: 'Zed', bundleId: 'org.demo.zed' }]);
after(() => {
  home.remove();
  assertWireMatchedSchema();
});

test('a killed adapter fails its calls in flight and is replaced', async (t) => {
  const adapter = await startAdapter(t, {
    executablePath: scriptedAdapterPath,
    restart: { initialDelayMs: 20 },
  });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const firstPid = adapter.pid!;
  const inFlight = adapter.hide('sleep:5000');
  const restarted = once(adapter, 'restart') as Promise<[RestartInfo]>;
  process.kill(firstPid, 'SIGKILL');

  await assert.rejects(inFlight, (error: unknown) => {
    assert.ok(error instanceof AdapterExitedError);
    assert.deepEqual([error.exitCode, error.signal], [null, 'SIGKILL']);
    return true;
  });
  const whileDown = adapter.ping(); // waits for the replacement
  const [info] = await restarted;
  assert.deepEqual(exits, [{ code: null, signal: 'SIGKILL', expected: false, restartInMs: 20 }]);
  assert.equal(info.attempt, 1);
  assert.equal(info.ready.protocol, 1);
  assert.notEqual(info.pid, firstPid);
  assert.equal(adapter.pid, info.pid);
  await whileDown;
  assert.deepEqual(await adapter.hide('sleep:1'), { hidden: false, running: false });
});

test('restarts back off, then give up and close the adapter with the error', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'mac-adapter-starts-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const counter = join(dir, 'starts');
  writeFileSync(counter, '0');
  // The first start works and dies on the first command; every later start fails before ready.
  const adapter = await startAdapter(t, {
    executablePath: fakeAdapterPath,
    env: { ...process.env, FAKE_ADAPTER_MODE: 'start-count', FAKE_ADAPTER_COUNTER: counter },
    restart: { maxAttempts: 3, initialDelayMs: 10, factor: 3 },
  });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const closed = once(adapter, 'close') as Promise<[Error]>;
  await assert.rejects(adapter.ping(), AdapterExitedError);
  const queued = adapter.ping();
  const [error] = await closed;
  await assert.rejects(queued, AdapterExitedError);

  assert.deepEqual(
    exits.map(({ code, restartInMs }) => ({ code, restartInMs })),
    [
      { code: 3, restartInMs: 10 },
      { code: 3, restartInMs: 30 },
      { code: 3, restartInMs: 90 },
      { code: 3, restartInMs: null },
    ],
  );
  assert.ok(exits.slice(1).every((exit) => exit.error instanceof AdapterExitedError), 'the attempts died before ready');
  assert.ok(error instanceof AdapterExitedError);
  assert.equal(adapter.state, 'closed');
  await assert.rejects(adapter.ping(), AdapterClosedError);
});

test('without restart, a dead adapter closes with the error and refuses further calls', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: adapterEnv(home.home) });
  const closed = once(adapter, 'close') as Promise<[Error]>;
  const calls = Array.from({ length: 50 }, () => adapter.listApps());
  process.kill(adapter.pid!, 'SIGKILL');
  // Writing to the dead adapter's input raises EPIPE; it must not reach the process.
  const more = Array.from({ length: 200 }, () => adapter.hide('x'.repeat(4_000)));
  const settled = await Promise.allSettled([...calls, ...more]);
  for (const outcome of settled) {
    if (outcome.status === 'rejected') assert.ok(outcome.reason instanceof AdapterExitedError, String(outcome.reason));
  }
  assert.ok(settled.some((outcome) => outcome.status === 'rejected'));
  const [error] = await closed;
  assert.ok(error instanceof AdapterExitedError);
  await assert.rejects(adapter.ping(), AdapterClosedError);
});

test('an adapter whose output a leftover process holds open still counts as ended', async (t) => {
  const adapter = await startAdapter(t, {
    executablePath: fakeAdapterPath,
    env: { ...process.env, FAKE_ADAPTER_MODE: 'leave-pipe-open' },
  });
  adapter.on('diagnostic', (line) => {
    const pid = Number(/^leftover (\d+)$/.exec(line)?.[1]);
    if (pid) t.after(() => process.kill(pid, 'SIGKILL'));
  });
  const exited = once(adapter, 'exit') as Promise<[ExitInfo]>;
  // Without a limit on 'close' the call would wait for its time limit.
  await assert.rejects(adapter.ping({ timeoutMs: 20_000 }), AdapterExitedError);
  const [info] = await exited;
  assert.equal(info.code, 3);
});

test('start() rejects when the adapter cannot run, does not announce itself, or stays silent', async (t) => {
  const fake = (mode: string) => ({ ...process.env, FAKE_ADAPTER_MODE: mode });
  const cases: [options: MacAdapterOptions, type: new (...args: never[]) => Error, fields: object][] = [
    [{ executablePath: '/nonexistent/mac-adapter' }, AdapterSpawnError, { code: 'ADAPTER_SPAWN_FAILED', path: '/nonexistent/mac-adapter' }],
    [{ executablePath: fakeAdapterPath, env: fake('not-ready') }, ProtocolError, { code: 'ADAPTER_PROTOCOL' }],
    [
      { executablePath: fakeAdapterPath, env: fake('silent'), startTimeoutMs: 200 },
      AdapterTimeoutError,
      { code: 'ADAPTER_TIMEOUT', operation: 'start', timeoutMs: 200 },
    ],
  ];
  for (const [options, type, fields] of cases) {
    const adapter = createAdapter(t, options);
    await assert.rejects(adapter.start(), (error: unknown) => {
      assert.ok(error instanceof type && error instanceof MacAdapterError, String(error));
      assert.deepEqual(Object.fromEntries(Object.keys(fields).map((key) => [key, (error as never)[key]])), fields);
      return true;
    });
    assert.equal(adapter.state, 'closed');
    await assert.rejects(adapter.ping(), AdapterClosedError);
  }
  // The system's own error stays reachable.
  const missing = createAdapter(t, { executablePath: '/nonexistent/mac-adapter' });
  await assert.rejects(missing.start(), (error: AdapterSpawnError) => (error.cause as NodeJS.ErrnoException).code === 'ENOENT');
});

test('misuse is refused with UsageError: a call before start(), start() twice, a size where the options go', async (t) => {
  const adapter = createAdapter(t, { executablePath: scriptedAdapterPath });
  await assert.rejects(adapter.ping(), { name: 'UsageError', code: 'ADAPTER_USAGE' });
  await adapter.start();
  await assert.rejects(adapter.start(), UsageError);
  // From plain JavaScript, the size where the options belong.
  await assert.rejects(adapter.appIcon('org.demo.zed', 128 as never), UsageError);
  await adapter.ping();
});

test('close() lets calls in flight finish within the grace, and fails the ones the adapter abandons', async (t) => {
  const adapter = await startAdapter(t, { executablePath: scriptedAdapterPath });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const quick = adapter.hide('sleep:200');
  const abandoned = adapter.hide('sleep:20000');
  const started = Date.now();
  await adapter.close();
  const took = Date.now() - started;
  assert.deepEqual(await quick, { hidden: false, running: false });
  await assert.rejects(abandoned, AdapterClosedError);
  assert.deepEqual(exits, [{ code: 0, signal: null, expected: true, restartInMs: null }], 'the adapter exited by itself');
  assert.ok(took >= 4_500, `the adapter's own grace was waited for (${took} ms)`);
  await assert.rejects(adapter.ping(), AdapterClosedError);
});

test('close() kills an adapter that does not exit after its input ends', async (t) => {
  const adapter = await startAdapter(t, {
    executablePath: fakeAdapterPath,
    env: { ...process.env, FAKE_ADAPTER_MODE: 'ignore-eof' },
  });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  await adapter.close({ killAfterMs: 100 });
  assert.deepEqual(exits, [{ code: null, signal: 'SIGKILL', expected: true, restartInMs: null }]);
});

test('close() during start or while a restart waits ends the adapter without a replacement', async (t) => {
  const starting = createAdapter(t, { executablePath: scriptedAdapterPath });
  const start = assert.rejects(starting.start(), AdapterClosedError);
  await starting.close();
  await start;
  assert.equal(starting.state, 'closed');

  const waiting = await startAdapter(t, { executablePath: scriptedAdapterPath, restart: { initialDelayMs: 60_000 } });
  const exited = once(waiting, 'exit');
  process.kill(waiting.pid!, 'SIGKILL');
  await exited;
  assert.equal(waiting.state, 'restarting');
  const queued = waiting.ping();
  await waiting.close();
  await assert.rejects(queued, AdapterClosedError);
  assert.equal(waiting.state, 'closed');
});

test('a stopped adapter is found stuck by its unanswered ping and replaced; its calls reject', async (t) => {
  const liveness = { quietMs: 200, pingTimeoutMs: 300 };
  const adapter = await startAdapter(t, {
    executablePath: scriptedAdapterPath,
    restart: { initialDelayMs: 10 },
    liveness,
  });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const stopped = adapter.pid!;
  process.kill(stopped, 'SIGSTOP');
  const restarted = once(adapter, 'restart') as Promise<[RestartInfo]>;
  const started = performance.now();
  await assert.rejects(adapter.hide('sleep:1', { timeoutMs: 60_000 }), (error: unknown) => {
    assert.ok(error instanceof AdapterStuckError && error instanceof AdapterExitedError);
    assert.deepEqual([error.code, error.signal], ['ADAPTER_STUCK', 'SIGKILL']);
    return true;
  });
  const took = performance.now() - started;
  const [info] = await restarted;
  assert.ok(took < 5_000, `found stuck after ${Math.round(took)} ms`);
  assert.equal(exits.length, 1);
  assert.deepEqual([exits[0]!.signal, exits[0]!.expected, exits[0]!.restartInMs], ['SIGKILL', false, 10]);
  assert.ok(exits[0]!.error instanceof AdapterStuckError);
  assert.notEqual(info.pid, stopped);
  assert.deepEqual(await adapter.hide('sleep:1'), { hidden: false, running: false }, 'the replacement answers');
});

test('a busy main thread is not stuck: the liveness ping is answered beside it', async (t) => {
  const adapter = await startAdapter(t, {
    executablePath: scriptedAdapterPath,
    restart: true,
    liveness: { quietMs: 100, pingTimeoutMs: 200 },
  });
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const pid = adapter.pid;
  // Holds the main thread as drawing a burst of large icons does, far past both limits.
  assert.equal(await adapter.appIcon('block:1500', { timeoutMs: 10_000 }), null);
  assert.equal(adapter.pid, pid);
  assert.deepEqual(exits, []);
});

test('kill() ends the adapter at once and settles every call; unref() and ref() chain', async (t) => {
  const adapter = await startAdapter(t, { executablePath: scriptedAdapterPath, restart: true });
  assert.equal(adapter.unref().ref(), adapter);
  const exits: ExitInfo[] = [];
  adapter.on('exit', (info) => exits.push(info));
  const calls = [adapter.hide('sleep:20000'), adapter.appIcon('block:20000'), adapter.ping()];
  const started = performance.now();
  const killed = adapter.kill();
  const outcomes = await Promise.allSettled(calls);
  await killed;
  assert.ok(performance.now() - started < 2_000, 'nothing waited for the grace');
  for (const outcome of outcomes) {
    assert.ok(outcome.status === 'rejected' && outcome.reason instanceof AdapterClosedError, String(outcome));
  }
  assert.deepEqual(exits, [{ code: null, signal: 'SIGKILL', expected: true, restartInMs: null }]);
  assert.equal(adapter.state, 'closed');
});

test('Symbol.asyncDispose closes the adapter, for await using', async (t) => {
  const adapter = await startAdapter(t, { executablePath: scriptedAdapterPath });
  const dispose = (adapter as unknown as Record<symbol, () => Promise<void>>)[Symbol.asyncDispose];
  assert.equal(typeof dispose, 'function');
  await dispose!.call(adapter);
  assert.equal(adapter.state, 'closed');
});
