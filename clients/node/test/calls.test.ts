// Calls against the scripted adapter, whose commands take the time they ask for: time limits,
// aborts, events, large answers; and against a fake adapter, answers the client cannot match.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { AbortError, AdapterError, AdapterExitedError, AdapterTimeoutError, type FrontmostApp } from 'mac-adapter';
import { fakeAdapterPath, scriptedAdapterPath } from './support/paths.js';
import { createAdapter, startAdapter } from './support/start.js';
import { assertWireMatchedSchema } from './support/wire.js';

after(assertWireMatchedSchema);

test('a call without an answer in time rejects, later calls still work and the late answer is dropped', async (t) => {
  const adapter = await startAdapter(t, { executablePath: scriptedAdapterPath, requestTimeoutMs: 150 });
  const unexpected: string[] = [];
  adapter.on('unexpectedLine', (line) => unexpected.push(line));
  await assert.rejects(adapter.hide('sleep:600'), (error: unknown) => {
    assert.ok(error instanceof AdapterTimeoutError);
    assert.deepEqual([error.operation, error.timeoutMs, error.code], ['hide', 150, 'ADAPTER_TIMEOUT']);
    return true;
  });
  // A call's own limit overrides the adapter's.
  assert.deepEqual(await adapter.hide('sleep:300', { timeoutMs: 5_000 }), { hidden: false, running: false });
  await delay(400); // the first answer arrives meanwhile
  await adapter.ping();
  assert.deepEqual(unexpected, []);
});

test('an abort rejects at once with AbortError, and an aborted signal sends nothing', async (t) => {
  const sent: string[] = [];
  const adapter = await startAdapter(t, {
    executablePath: scriptedAdapterPath,
    onLine: (direction, line) => direction === 'in' && sent.push(line),
  });
  const controller = new AbortController();
  const slow = adapter.hide('sleep:2000', { signal: controller.signal });
  setTimeout(() => controller.abort(new Error('user left')), 50);
  const started = Date.now();
  await assert.rejects(slow, (error: unknown) => {
    assert.ok(error instanceof AbortError);
    assert.equal(error.name, 'AbortError');
    assert.equal((error.cause as Error).message, 'user left');
    return true;
  });
  assert.ok(Date.now() - started < 1_500, 'the abort did not wait for the answer');

  sent.length = 0;
  await assert.rejects(adapter.ping({ signal: AbortSignal.abort() }), { name: 'AbortError' });
  await adapter.ping();
  assert.equal(sent.length, 1, 'only the second ping was written');
});

test('frontmost events reach listeners, including the one right after the ready line', async (t) => {
  const adapter = createAdapter(t, { executablePath: scriptedAdapterPath });
  const events: FrontmostApp[] = [];
  adapter.on('frontmost', (app) => events.push(app));
  await adapter.start();
  if (events.length === 0) await once(adapter, 'frontmost');
  assert.deepEqual(
    { ...events[0], atMs: 0 },
    { bundleId: 'org.demo.front', name: 'Front', pid: 4242, atMs: 0 },
  );
  assert.equal(await adapter.appIcon('activate:30'), null); // schedules an activation
  const [activated] = (await once(adapter, 'frontmost')) as [FrontmostApp];
  assert.deepEqual([activated.bundleId, activated.name, activated.pid], ['org.demo.activated', 'Activated', 777]);
  assert.ok(activated.atMs > Date.now() - 60_000);
  assert.deepEqual(adapter.lastFrontmost, activated);
});

test('an answer far larger than a pipe buffer arrives whole', async (t) => {
  const adapter = await startAdapter(t, { executablePath: scriptedAdapterPath });
  const [apps, , apps2] = await Promise.all([adapter.listApps(), adapter.ping(), adapter.listApps()]);
  assert.equal(apps.length, 3000);
  assert.deepEqual(apps[2999], {
    bundleId: 'org.demo.app2999',
    isBrowser: false,
    name: 'Application 2999',
    path: '/Applications/Some/Rather/Long/Folder/Name/Application 2999.app',
  });
  assert.deepEqual(apps2, apps);
});

test('an answer with the empty id settles the one call outstanding, and no call when several are', async (t) => {
  const env = { ...process.env, FAKE_ADAPTER_MODE: 'empty-id' };
  const adapter = await startAdapter(t, { executablePath: fakeAdapterPath, env, requestTimeoutMs: 300 });
  await assert.rejects(adapter.hide('alone'), (error: unknown) => {
    assert.ok(error instanceof AdapterError);
    assert.deepEqual([error.code, error.reason], ['ADAPTER_FAILURE', 'invalid_json']);
    return true;
  });

  const unmatched: string[] = [];
  adapter.on('unexpectedLine', (_line, reason) => unmatched.push(reason));
  const [hide, ping] = await Promise.allSettled([adapter.hide('with-company'), adapter.ping()]);
  assert.ok(hide.status === 'rejected' && hide.reason instanceof AdapterTimeoutError, 'nobody can tell whose answer it was');
  assert.equal(ping.status, 'fulfilled');
  assert.deepEqual(unmatched, ['unmatched']);
});

test('an answer whose id only reads as the same number as a call\'s is no answer to it', async (t) => {
  const env = { ...process.env, FAKE_ADAPTER_MODE: 'padded-id' };
  const adapter = await startAdapter(t, { executablePath: fakeAdapterPath, env, requestTimeoutMs: 300 });
  const unmatched: string[] = [];
  adapter.on('unexpectedLine', (line, reason) => unmatched.push(`${reason} ${line}`));
  await assert.rejects(adapter.hide('x'), AdapterTimeoutError);
  await adapter.ping();
  assert.deepEqual(unmatched, ['unmatched {"id":"01","ok":true,"type":"result","value":{"pong":true}}']);
});

test('an answer still in the pipe when the adapter exits is delivered; a torn last line is not', async (t) => {
  const whole = await startAdapter(t, {
    executablePath: fakeAdapterPath,
    env: { ...process.env, FAKE_ADAPTER_MODE: 'answer-and-exit' },
  });
  assert.equal((await whole.listApps()).length, 6000);

  const torn = await startAdapter(t, { executablePath: fakeAdapterPath, env: { ...process.env, FAKE_ADAPTER_MODE: 'torn' } });
  const unexpected: [string, string][] = [];
  torn.on('unexpectedLine', (line, reason) => unexpected.push([line, reason]));
  await assert.rejects(torn.ping(), AdapterExitedError);
  assert.deepEqual(unexpected, [['{"id":"1","ok":true,"type":"result","value":{"pong":true}}', 'torn']]);
});
