// The package's two entry points, require() and import, and where it finds its executable.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, sep } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import * as esm from 'mac-adapter';
import { locateExecutable, outsideAsar, platformFolder } from '../src/executable-path.js';
import { adapterPath, packageRoot } from './support/paths.js';

test('require() and import give the same exports, the very same classes', () => {
  const cjs = createRequire(import.meta.url)('mac-adapter') as Record<string, unknown>;
  assert.deepEqual(Object.keys(esm).sort(), Object.keys(cjs).sort());
  for (const [name, value] of Object.entries(esm)) assert.equal(value, cjs[name], name);
  assert.ok(new esm.AdapterClosedError() instanceof (cjs.MacAdapterError as typeof esm.MacAdapterError));
});

test('a CommonJS script starts the adapter through require() and ends by itself once it is unref()ed', async () => {
  const run = await promisify(execFile)(process.execPath, [`${packageRoot}test/fixtures/commonjs-smoke.cjs`, adapterPath], {
    cwd: packageRoot,
    timeout: 20_000,
  });
  assert.deepEqual(JSON.parse(run.stdout), { protocol: 1, shared: true, executablePath: 'function' });
});

test('a path inside any <name>.asar archive is rewritten to its unpacked folder, and no other', () => {
  const resources = ['', 'Applications', 'My App.app', 'Contents', 'Resources'];
  const cases: Array<[string[], string[]]> = [
    [[...resources, 'app.asar', 'bin', 'mac-adapter'], [...resources, 'app.asar.unpacked', 'bin', 'mac-adapter']],
    // A universal app made without merging the two architectures' archives runs from one of them.
    [[...resources, 'app-arm64.asar', 'bin', 'mac-adapter'], [...resources, 'app-arm64.asar.unpacked', 'bin', 'mac-adapter']],
    [[...resources, 'app-x64.asar', 'bin', 'mac-adapter'], [...resources, 'app-x64.asar.unpacked', 'bin', 'mac-adapter']],
    [['', 'opt', 'my.app.asar', 'x'], ['', 'opt', 'my.app.asar.unpacked', 'x']],
    // Only the outermost archive: what lies under it is in the unpacked copy already.
    [['', 'a.asar', 'b.asar', 'x'], ['', 'a.asar.unpacked', 'b.asar', 'x']],
    // Already unpacked, or no archive at all.
    [[...resources, 'app-x64.asar.unpacked', 'bin', 'mac-adapter'], [...resources, 'app-x64.asar.unpacked', 'bin', 'mac-adapter']],
    [['', 'opt', 'foo.asarx', 'x'], ['', 'opt', 'foo.asarx', 'x']],
    [['', 'opt', 'asar', 'x'], ['', 'opt', 'asar', 'x']],
    [['', 'opt', '.asar', 'x'], ['', 'opt', '.asar', 'x']],
    // The file itself is never taken for an archive.
    [['', 'opt', 'bin', 'tool.asar'], ['', 'opt', 'bin', 'tool.asar']],
  ];
  for (const [input, expected] of cases) {
    assert.equal(outsideAsar(input.join(sep)), expected.join(sep), input.join(sep));
  }
});

test('each platform and architecture has its folder: one universal macOS binary, one Linux executable per architecture', () => {
  const cases: Array<[NodeJS.Platform, string, string]> = [
    ['darwin', 'arm64', 'darwin'],
    ['darwin', 'x64', 'darwin'],
    ['linux', 'x64', 'linux-x64'],
    ['linux', 'arm64', 'linux-arm64'],
  ];
  for (const [platform, arch, folder] of cases) assert.equal(platformFolder(platform, arch), folder, `${platform} ${arch}`);
});

test('a package packed on Linux gives each architecture its own executable and names what it holds for another', () => {
  const root = mkdtempSync(join(tmpdir(), 'mac-adapter-package-'));
  try {
    for (const folder of ['linux-x64', 'linux-arm64']) {
      mkdirSync(join(root, 'bin', folder), { recursive: true });
      writeFileSync(join(root, 'bin', folder, 'mac-adapter'), '#!/bin/sh\n');
      chmodSync(join(root, 'bin', folder, 'mac-adapter'), 0o755);
    }
    // A folder without the executable is not offered.
    mkdirSync(join(root, 'bin', 'linux-ia32'), { recursive: true });
    assert.equal(locateExecutable(root, 'linux', 'x64'), join(root, 'bin', 'linux-x64', 'mac-adapter'));
    assert.equal(locateExecutable(root, 'linux', 'arm64'), join(root, 'bin', 'linux-arm64', 'mac-adapter'));
    for (const [platform, arch] of [['linux', 'ia32'], ['darwin', 'arm64']] as Array<[NodeJS.Platform, string]>) {
      assert.throws(() => locateExecutable(root, platform, arch), (error: esm.ExecutableNotFoundError) => {
        assert.equal(error.path, join(root, 'bin', platformFolder(platform, arch), 'mac-adapter'));
        assert.match(error.message, /the package holds linux-arm64, linux-x64\)/);
        return true;
      });
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('the packaged executable is looked for by platform, outside app.asar, and its absence says where', () => {
  const asar = ['', 'Applications', 'My App.app', 'Contents', 'Resources', 'app.asar', 'node_modules', 'mac-adapter'].join(sep);
  assert.equal(outsideAsar(asar), asar.replace(`${sep}app.asar${sep}`, `${sep}app.asar.unpacked${sep}`));
  assert.equal(outsideAsar(`${sep}opt${sep}app.asar.unpacked${sep}x`), `${sep}opt${sep}app.asar.unpacked${sep}x`);

  const root = mkdtempSync(join(tmpdir(), 'mac-adapter-package-'));
  try {
    const expected = join(root, 'bin', 'linux-x64', 'mac-adapter');
    // The source's own copy of the error classes, compiled for the tests: compared by name.
    assert.throws(() => locateExecutable(root, 'linux', 'x64'), (error: esm.ExecutableNotFoundError) => {
      assert.deepEqual([error.name, error.code], ['ExecutableNotFoundError', 'ADAPTER_NOT_FOUND']);
      assert.equal(error.path, expected);
      assert.match(error.message, /npm pack/);
      assert.match(error.message, /the package holds none\)/);
      return true;
    });
    mkdirSync(join(root, 'bin', 'linux-x64'), { recursive: true });
    writeFileSync(expected, '#!/bin/sh\n');
    chmodSync(expected, 0o755);
    assert.equal(locateExecutable(root, 'linux', 'x64'), expected);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
