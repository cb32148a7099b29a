// A whole session with the real adapter: every command, its failures and the end. On Linux the
// applications are temporary bundles in a temporary home; on a Mac, applications every Mac has.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { AdapterError, type ExitInfo, type InstalledApp, type MacAdapter } from 'mac-adapter';
import { adapterEnv, makeHome, pngSize, runFromBundle, solidPng } from './support/home.js';
import { adapterPath } from './support/paths.js';
import { startAdapter } from './support/start.js';
import { assertWireMatchedSchema } from './support/wire.js';

// On a Mac, NSHomeDirectory does not read HOME and LaunchServices does not know temporary
// bundles: the tests use TextEdit (with its icon) and Safari (a browser) instead.
const onMac = process.platform === 'darwin';
const iconApp = onMac ? 'com.apple.TextEdit' : 'org.demo.zed';
const otherApp = onMac ? 'com.apple.Safari' : 'org.demo.alpha';

let home: ReturnType<typeof makeHome>;
/** The adapter's environment: the temporary home on Linux, the parent's own on a Mac. */
const env = () => (onMac ? process.env : adapterEnv(home.home));

/** The hardware identifier as the system tells it. */
function systemMachineId(): string {
  if (!onMac) return readFileSync('/etc/machine-id', 'utf8').trim();
  const registry = execFileSync('ioreg', ['-rd1', '-c', 'IOPlatformExpertDevice'], { encoding: 'utf8' });
  return /"IOPlatformUUID" = "([^"]+)"/.exec(registry)?.[1] ?? 'no IOPlatformUUID';
}

before(() => {
  home = makeHome([
    { folder: 'Zed', bundleId: 'org.demo.zed', name: 'Zed', icon: solidPng(128, [200, 40, 40]) },
    { folder: 'Browser', bundleId: 'org.demo.browser', name: 'Browser', browser: true },
    { folder: 'Alpha', bundleId: 'org.demo.alpha' },
  ]);
});
after(() => {
  home.remove();
  assertWireMatchedSchema();
});

/**
 * The applications the test knows: those in the test's home (other tests on the machine may
 * fill /Applications), or on a Mac TextEdit and Safari.
 */
async function ownApps(adapter: MacAdapter): Promise<InstalledApp[]> {
  const apps = await adapter.listApps();
  if (onMac) return apps.filter((app) => app.bundleId === iconApp || app.bundleId === otherApp);
  return apps.filter((app) => app.path.startsWith(`${home.home}/`));
}

test('a session answers every command the way the wire says', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: env() });
  assert.equal(adapter.ready?.os, 'macos');
  assert.equal(adapter.ready?.protocol, 1);
  assert.match(adapter.ready?.osVersion ?? '', /^\d+\.\d+\.\d+$/);

  await adapter.ping();
  assert.equal(await adapter.machineId(), systemMachineId());
  assert.deepEqual(await adapter.hide('org.demo.nobody'), { hidden: false, running: false });
  if (onMac) {
    const apps = await ownApps(adapter);
    assert.deepEqual(
      apps.map(({ bundleId, isBrowser }) => ({ bundleId, isBrowser })).sort((a, b) => a.bundleId.localeCompare(b.bundleId)),
      [
        { bundleId: 'com.apple.Safari', isBrowser: true },
        { bundleId: 'com.apple.TextEdit', isBrowser: false },
      ],
    );
    assert.ok(apps.every((app) => /^\/(System\/)?Applications\/.+\.app$/.test(app.path)), JSON.stringify(apps));
    // Opening a pane may work or not; an application may be in front or not.
    assert.equal(typeof (await adapter.openSettings('loginItems')), 'boolean');
    const front = await adapter.frontmost();
    assert.ok(front === null || (typeof front.bundleId === 'string' && front.pid > 0), JSON.stringify(front));
    return;
  }
  assert.deepEqual(await ownApps(adapter), [
    { bundleId: 'org.demo.alpha', isBrowser: false, name: 'Alpha', path: `${home.home}/Applications/Alpha.app` },
    { bundleId: 'org.demo.browser', isBrowser: true, name: 'Browser', path: `${home.home}/Applications/Browser.app` },
    { bundleId: 'org.demo.zed', isBrowser: false, name: 'Zed', path: `${home.home}/Applications/Zed.app` },
  ]);
  assert.deepEqual(await adapter.hide('org.demo.zed'), { hidden: false, running: false });
  // A process whose executable lies in the bundle is a running instance; without a display it
  // shows no window, so it counts as hidden.
  const instance = runFromBundle(home.home, 'Zed');
  t.after(() => instance.kill('SIGKILL'));
  assert.deepEqual(await adapter.hide('org.demo.zed'), { hidden: true, running: true });
  assert.equal(await adapter.openSettings('loginItems'), false);
  assert.equal(await adapter.frontmost(), null, 'without a display nothing is in front');
});

test('icons come back as PNG buffers of the size asked for, or null for an unknown bundle', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: env() });
  for (const [bundleId, size] of [
    [iconApp, 1],
    [iconApp, 64],
    [iconApp, 1024],
    [otherApp, 32], // on Linux no icon file: a generic icon is drawn
  ] as const) {
    const png = await adapter.appIcon(bundleId, { size });
    assert.ok(png, `${bundleId} at ${size}`);
    assert.deepEqual(png.subarray(0, 8), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    assert.deepEqual(pngSize(png), { width: size, height: size });
  }
  assert.equal(await adapter.appIcon('org.demo.nobody'), null);
  assert.deepEqual(pngSize((await adapter.appIcon(iconApp))!), { width: 64, height: 64 });
});

test('icons have a time limit of their own, since a burst of them is drawn one after another', async (t) => {
  const adapter = await startAdapter(t, {
    executablePath: adapterPath,
    env: env(),
    requestTimeoutMs: 1, // far less than drawing a large icon takes
  });
  const icons = await Promise.all(Array.from({ length: 8 }, () => adapter.appIcon(iconApp, { size: 1024 })));
  assert.ok(icons.every((png) => png && pngSize(png).width === 1024));
});

test('failures arrive as AdapterError with the wire code and message', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: env() });
  const cases: [Promise<unknown>, string, string][] = [
    [adapter.hide(''), 'invalid_arguments', 'bundleId must be a non-empty string.'],
    [adapter.appIcon(iconApp, { size: 0 }), 'invalid_arguments', 'size must be a whole number from 1 to 1024.'],
    [adapter.appIcon(iconApp, { size: 2.5 }), 'invalid_arguments', 'size must be a whole number from 1 to 1024.'],
    [adapter.appIcon('', { size: 4096 }), 'invalid_arguments', 'bundleId must be a non-empty string.'],
    [adapter.openSettings('Notifications' as 'notifications'), 'invalid_arguments', 'pane must be one of: loginItems, notifications.'],
  ];
  for (const [call, code, message] of cases) {
    await assert.rejects(call, (error: unknown) => {
      assert.ok(error instanceof AdapterError);
      assert.deepEqual({ reason: error.reason, message: error.message }, { reason: code, message });
      return true;
    });
  }
  await adapter.ping(); // still usable
});

test('many calls in flight are each matched to their own answer', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: env() });
  const sizes = Array.from({ length: 40 }, (_, i) => 1 + i * 25);
  const [icons, lists, ids] = await Promise.all([
    Promise.all(sizes.map((size) => adapter.appIcon(iconApp, { size }))),
    Promise.all(Array.from({ length: 40 }, () => ownApps(adapter))),
    Promise.all(Array.from({ length: 40 }, () => adapter.machineId())),
    Promise.all(Array.from({ length: 200 }, () => adapter.ping())),
  ]);
  assert.deepEqual(
    icons.map((png) => pngSize(png!).width),
    sizes,
  );
  assert.ok(lists.every((apps) => apps.length === (onMac ? 2 : 3)));
  assert.equal(new Set(ids).size, 1);
});

test('close() ends the input, and the adapter exits by itself with status 0', async (t) => {
  const adapter = await startAdapter(t, { executablePath: adapterPath, env: env() });
  const exits: ExitInfo[] = [];
  let closed = 0;
  adapter.on('exit', (info) => exits.push(info));
  adapter.on('close', () => (closed += 1));
  const answers = [adapter.listApps(), adapter.appIcon(iconApp, { size: 512 }), adapter.ping()];
  await adapter.close();
  assert.ok(Array.isArray(await answers[0]), 'calls sent before close() are still answered');
  assert.ok(await answers[1]);
  assert.deepEqual(exits, [{ code: 0, signal: null, expected: true, restartInMs: null }]);
  assert.equal(closed, 1);
  assert.equal(adapter.state, 'closed');
  await adapter.close(); // a second close() is the same close
  assert.equal(closed, 1);
});
