// Requests the adapter could not answer by id are refused before they are written.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { InvalidRequestError, MAX_LINE_BYTES, isWellFormed } from 'mac-adapter';
import { adapterEnv, makeHome } from './support/home.js';
import { adapterPath } from './support/paths.js';
import { startAdapter } from './support/start.js';
import { assertWireMatchedSchema } from './support/wire.js';

const home = makeHome([{ folder: 'Zed', bundleId: 'org.demo.zed' }]);
after(() => {
  home.remove();
  assertWireMatchedSchema();
});

const cutEmoji = '\u{1F600}'.slice(0, 1);

test('isWellFormed finds lone surrogates, natively and without String.prototype.isWellFormed', () => {
  const cases: [string, boolean][] = [
    ['', true],
    ['org.demo.zed', true],
    ['\u{1F600} and \u00e9', true],
    [cutEmoji, false],
    ['\u{1F600}'.slice(1), false],
    [`a${cutEmoji}b`, false],
    ['\udc00\ud800', false], // a low and a high surrogate in the wrong order
  ];
  const proto = String.prototype as { isWellFormed?: () => boolean };
  const native = proto.isWellFormed;
  for (const withNative of [true, false]) {
    if (!withNative) delete proto.isWellFormed;
    try {
      for (const [text, expected] of cases) {
        assert.equal(isWellFormed(text), expected, `${JSON.stringify(text)} with native ${withNative}`);
      }
    } finally {
      if (native) proto.isWellFormed = native;
    }
  }
});

test('lone surrogates, over-long lines and non-finite sizes are refused without writing a line', async (t) => {
  const written: string[] = [];
  const adapter = await startAdapter(t, {
    executablePath: adapterPath,
    env: adapterEnv(home.home),
    onLine: (direction, line) => direction === 'in' && written.push(line),
  });
  // A line of 262,145 bytes that is far shorter in UTF-16 units: 3 bytes for every euro sign.
  const padding = '\u20ac'.repeat(Math.ceil((MAX_LINE_BYTES - 40) / 3));
  const cases: [Promise<unknown>, string][] = [
    [adapter.hide(cutEmoji), 'lone_surrogate'],
    [adapter.appIcon(`org.demo.${cutEmoji}`, { size: 64 }), 'lone_surrogate'],
    [adapter.hide(padding), 'line_too_long'],
    [adapter.appIcon('org.demo.zed', { size: Number.NaN }), 'not_finite'],
    [adapter.appIcon('org.demo.zed', { size: Number.POSITIVE_INFINITY }), 'not_finite'],
  ];
  assert.ok(padding.length < MAX_LINE_BYTES / 2);
  for (const [call, reason] of cases) {
    await assert.rejects(call, (error: unknown) => {
      assert.ok(error instanceof InvalidRequestError);
      assert.equal(error.reason, reason);
      return true;
    });
  }
  assert.deepEqual(written, []);
  await adapter.ping();
});

test('a line of exactly the limit is sent and answered', async (t) => {
  const written: string[] = [];
  const adapter = await startAdapter(t, {
    executablePath: adapterPath,
    env: adapterEnv(home.home),
    onLine: (direction, line) => direction === 'in' && written.push(line),
  });
  const frame = Buffer.byteLength(JSON.stringify({ type: 'command', id: '1', command: 'hide', bundleId: '' }));
  const rest = MAX_LINE_BYTES - frame; // filled with two-byte characters and one ASCII one if odd
  const bundleId = '\u00e9'.repeat(Math.floor(rest / 2)) + (rest % 2 ? 'x' : '');
  assert.deepEqual(await adapter.hide(bundleId), { hidden: false, running: false });
  assert.equal(Buffer.byteLength(written[0]!), MAX_LINE_BYTES);
  await assert.rejects(adapter.hide(bundleId + 'x'), { reason: 'line_too_long' });
});
