// The splitter of the adapter's output: lines across chunk boundaries and the torn rest.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LineSplitter } from '../src/line-splitter.js';

test('lines are cut at line feeds wherever the chunks break', () => {
  const cases: [chunks: string[], lines: string[], rest: string][] = [
    [['a\nb\n'], ['a', 'b'], ''],
    [['a', 'b', '\n'], ['ab'], ''],
    [['ab\nc', 'd\ne'], ['ab', 'cd'], 'e'],
    [['\n\na\n\n'], ['a'], ''],
    [['{"x":', '"\u00e9"}', '\n{"y"'], ['{"x":"\u00e9"}'], '{"y"'],
    [['', 'tail'], [], 'tail'],
  ];
  for (const [chunks, lines, rest] of cases) {
    const splitter = new LineSplitter();
    assert.deepEqual(chunks.flatMap((chunk) => splitter.push(chunk)), lines, JSON.stringify(chunks));
    assert.equal(splitter.takeRest(), rest);
    assert.equal(splitter.takeRest(), '');
  }
});
