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

/**
 * Checks every string of a command and returns the command's line with its line feed.
 * Throws InvalidRequestError for a lone surrogate (JSON.stringify would write it as an escape
 * that the adapter refuses as invalid JSON, answering with an empty id), a number that JSON
 * cannot carry (it would become null), or a line longer than the adapter reads.
 */
export function encodeCommand(command: Command): string {
  for (const [key, value] of Object.entries(command)) {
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
  const text = JSON.stringify(command);
  // A string of n UTF-16 units takes at most 3n bytes, so short lines skip the count.
  if (text.length * 3 > MAX_LINE_BYTES) {
    const bytes = Buffer.byteLength(text, 'utf8');
    if (bytes > MAX_LINE_BYTES) {
      throw new InvalidRequestError(
        'line_too_long',
        `The ${command.command} command takes ${bytes} bytes; the adapter reads at most ${MAX_LINE_BYTES}.`,
      );
    }
  }
  return text + '\n';
}
