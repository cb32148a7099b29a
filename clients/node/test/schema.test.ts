// The protocol's JSON Schemas: the adapter's every answer matches them, plainly wrong lines do
// not, and the package's wire types are the ones generated from them.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { adapterEnv, makeHome } from './support/home.js';
import { adapterPath, packageRoot } from './support/paths.js';
import { runRaw } from './support/raw.js';
import { schemaErrors } from './support/wire.js';

const command = (id: string, name: string, args: Record<string, unknown> = {}) =>
  JSON.stringify({ type: 'command', id, command: name, ...args });

// A raw line, whether the input schema accepts it, and the answer it gets: "<id>:<code or ok>".
const session: [line: string, valid: boolean, answer: string][] = [
  [command('a', 'ping'), true, 'a:ok'],
  [command('b', 'frontmost'), true, 'b:ok'],
  [command('c', 'listApps'), true, 'c:ok'],
  [command('d', 'machineId'), true, 'd:ok'],
  [command('e', 'hide', { bundleId: 'org.demo.zed' }), true, 'e:ok'],
  [command('f', 'appIcon', { bundleId: 'org.demo.zed', size: 16 }), true, 'f:ok'],
  [command('g', 'appIcon', { bundleId: 'org.demo.zed', size: null }), true, 'g:ok'],
  [command('h', 'appIcon', { bundleId: 'org.demo.nobody' }), true, 'h:ok'],
  [command('i', 'openSettings', { pane: 'notifications' }), true, 'i:ok'],
  [command('j', 'Ping'), false, 'j:unknown_command'],
  [command('k', 'hide'), false, 'k:invalid_arguments'],
  [command('l', 'appIcon', { bundleId: 'x', size: 1025 }), false, 'l:invalid_arguments'],
  [command('m', 'openSettings', { pane: 'dock' }), false, 'm:invalid_arguments'],
  [JSON.stringify({ type: 'event', id: 'n', command: 'ping' }), false, 'n:invalid_command'],
  [JSON.stringify({ type: 'command', id: 'o', command: 5 }), false, 'o:invalid_command'],
  [command('', 'ping'), false, ':invalid_command'],
  ['[1,2]', false, ':invalid_command'],
  ['{"type":"command","id":"p"', false, ':invalid_json'],
  // What JSON.stringify makes of a cut emoji: a lone surrogate, written as an escape.
  [command('q', 'hide', { bundleId: '\u{1F600}'.slice(0, 1) }), false, ':invalid_json'],
  [command('r', 'hide', { bundleId: 'x'.repeat(262_145) }), false, ':line_too_long'],
];

test('a raw session: each line earns its answer, every answer matches the output schema', async () => {
  const home = makeHome([{ folder: 'Zed', bundleId: 'org.demo.zed' }]);
  try {
    const input = session.map(([line]) => line + '\n').join('');
    const run = await runRaw(adapterPath, [], input, adapterEnv(home.home));
    assert.equal(run.code, 0);
    const lines = run.stdout.split('\n');
    assert.equal(lines.pop(), '', 'the output ends with a line feed');
    for (const line of lines) assert.deepEqual(schemaErrors('out', line), [], line.slice(0, 200));
    assert.equal(JSON.parse(lines[0]!).type, 'ready');
    // On a Mac the application in front is announced right after the ready line: an event, no answer.
    const results = lines.slice(1).filter((line) => (JSON.parse(line) as { type: string }).type !== 'frontmost');
    assert.equal(results.length, session.length);
    const answers = results.map((line) => {
      const answer = JSON.parse(line) as { id: string; ok: boolean; error?: { code: string } };
      return `${answer.id}:${answer.ok ? 'ok' : answer.error?.code}`;
    });
    assert.deepEqual(answers.sort(), session.map(([, , answer]) => answer).sort());
    for (const [line, valid] of session) {
      assert.equal(schemaErrors('in', line).length === 0, valid, `input schema on ${line.slice(0, 100)}`);
    }
  } finally {
    home.remove();
  }
});

test('the output schema refuses plainly wrong lines', () => {
  const wrong = [
    '{"os":"macos","osVersion":"14.2","protocol":1,"type":"ready"}',
    '{"os":"macos","osVersion":"14.2.1","protocol":2,"type":"ready"}',
    '{"os":"linux","osVersion":"14.2.1","protocol":1,"type":"ready"}',
    '{"atMs":1,"bundleId":"a","name":"A","type":"frontmost"}',
    '{"atMs":1,"bundleId":"a","name":"A","pid":"7","type":"frontmost"}',
    '{"atMs":1,"bundleId":"a","id":"1","name":"A","pid":7,"type":"frontmost"}',
    '{"id":"1","ok":true,"type":"result"}',
    '{"id":"","ok":true,"type":"result","value":{"pong":true}}',
    '{"id":"1","ok":true,"type":"result","value":{"pong":false}}',
    '{"id":"1","ok":true,"type":"result","value":{"pong":true},"error":{"code":"command_failed","message":"No."}}',
    '{"id":"1","ok":true,"type":"result","value":{"apps":[{"bundleId":"a","name":"A","path":"/A.app"}]}}',
    '{"id":"1","ok":true,"type":"result","value":{"apps":[{"bundleId":"a","isBrowser":false,"name":"A","path":"A.app"}]}}',
    '{"id":"1","ok":true,"type":"result","value":{"pngBase64":"not base64!"}}',
    '{"id":"1","ok":true,"type":"result","value":{"hidden":true}}',
    '{"id":"1","ok":true,"type":"result","value":{"machineId":""}}',
    '{"id":"1","ok":true,"type":"result","value":[]}',
    '{"error":{"code":"command_failed","message":"The command failed."},"id":"1","ok":true,"type":"result"}',
    '{"error":{"code":"timeout","message":"Too slow."},"id":"1","ok":false,"type":"result"}',
    '{"error":{"code":"command_failed","message":"no full stop"},"id":"1","ok":false,"type":"result"}',
    '{"error":{"code":"command_failed"},"id":"1","ok":false,"type":"result"}',
    '{"error":{"code":"invalid_json","message":"The line is not valid JSON."},"id":"7","ok":false,"type":"result"}',
    '{"error":{"code":"line_too_long","message":"Too long."},"id":"","ok":false,"type":"result"}',
    '{"error":{"code":"command_failed","message":"The command failed."},"ok":false,"type":"result"}',
    '{"id":"1","type":"pong"}',
  ];
  for (const line of wrong) assert.notDeepEqual(schemaErrors('out', line), [], line);
});

test('the wire types in src/generated are the ones the schemas generate', async () => {
  const { generate, targets } = (await import(`${packageRoot}scripts/generate-types.mjs`)) as {
    generate(schema: string): Promise<string>;
    targets: { schema: string; output: string }[];
  };
  for (const { schema, output } of targets) {
    assert.equal(await readFile(`${packageRoot}${output}`, 'utf8'), await generate(schema), `${output}: run npm run generate`);
  }
});
