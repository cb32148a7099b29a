// Turns a command into the line the adapter reads, refusing what the adapter could not answer by id.
import { InvalidRequestError } from './errors.js';
import type { Command } from './generated/input.js';

/** The largest command line the adapter reads, in UTF-8 bytes, its line feed not counted. */
export const MAX_LINE_BYTES = 262_144;

type WellFormedString = string & { isWellFormed?: () => boolean };

// String.prototype.isWellFormed arrived in Node 20; a lone surrogate is a code point of
// category Cs only when it is not half of a pair, which is what a /u pattern sees.
const loneSurrogate = /\p{Cs}/u;

/** Whether `text` holds no lone surrogate, so that it survives UTF-8 unchanged. */
export function isWellFormed(text: string): boolean {
  const own = (text as WellFormedString).isWellFormed;
  return typeof own === 'function' ? own.call(text) : !loneSurrogate.test(text);
}

/** A command's own fields: its name and its arguments. */
export type CommandFields = Command extends infer C ? (C extends unknown ? Omit<C, 'type' | 'id'> : never) : never;

/** The fields of the commands without arguments, to be passed as they are. */
export const ARGUMENTLESS = {
  ping: { command: 'ping' },
  frontmost: { command: 'frontmost' },
  listApps: { command: 'listApps' },
  machineId: { command: 'machineId' },
} as const;

/** What every command line starts with, up to its id. */
export const COMMAND_HEAD = '{"type":"command","id":"';

// Everything after the id: the quote that ends it and the fields' own JSON, whose opening
// brace gives way to a comma, with the line feed.
const tailOf = (fields: CommandFields): string => `",${JSON.stringify(fields).slice(1)}\n`;

const argumentlessTails = new Map<CommandFields, string>(Object.values(ARGUMENTLESS).map((fields) => [fields, tailOf(fields)]));

/**
 * The rest of the command line with `id` and `fields` after COMMAND_HEAD and the id, line feed
 * included: the line is COMMAND_HEAD + id + tail, joined only when it is written. `id` must
 * need no escaping in JSON. Throws InvalidRequestError for a string holding a lone surrogate
 * (JSON.stringify would write it as an escape that the adapter refuses as invalid JSON,
 * answering with an empty id), a number that JSON cannot carry (it would become null), or a
 * line longer than the adapter reads.
 */
export function commandTail(id: string, fields: CommandFields): string {
  let tail = argumentlessTails.get(fields);
  if (tail === undefined) {
    checkArguments(fields);
    tail = tailOf(fields);
  }
  const units = COMMAND_HEAD.length + id.length + tail.length - 1;
  // A string of n UTF-16 units takes at most 3n bytes, so short lines skip the count.
  if (units * 3 > MAX_LINE_BYTES) {
    const bytes = Buffer.byteLength(COMMAND_HEAD + id + tail, 'utf8') - 1;
    if (bytes > MAX_LINE_BYTES) {
      throw new InvalidRequestError(
        'line_too_long',
        `The ${fields.command} command takes ${bytes} bytes; the adapter reads at most ${MAX_LINE_BYTES}.`,
      );
    }
  }
  return tail;
}

function checkArguments(fields: CommandFields): void {
  for (const key in fields) {
    const value = (fields as Record<string, unknown>)[key];
    if (typeof value === 'string' && !isWellFormed(value)) {
      throw new InvalidRequestError(
        'lone_surrogate',
        `${key} holds a lone surrogate (half of a UTF-16 pair), which the adapter cannot read.`,
      );
    }
    if (typeof value === 'number' && !Number.isFinite(value)) {
      throw new InvalidRequestError('not_finite', `${key} must be a finite number, not ${value}.`);
    }
  }
}
