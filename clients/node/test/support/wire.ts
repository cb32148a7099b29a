// Holds every line on the wire to the protocol's JSON Schemas while the tests run.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import Ajv2020 from 'ajv/dist/2020.js';
import type { LineDirection } from 'mac-adapter';
import { inputSchemaPath, outputSchemaPath } from './paths.js';

const ajv = new Ajv2020.default({ strict: true, allErrors: true });
export const validateCommand = ajv.compile(JSON.parse(readFileSync(inputSchemaPath, 'utf8')));
export const validateMessage = ajv.compile(JSON.parse(readFileSync(outputSchemaPath, 'utf8')));

/** The schema's complaints about one line, or an empty list when it matches. */
export function schemaErrors(direction: LineDirection, line: string): string[] {
  const validate = direction === 'in' ? validateCommand : validateMessage;
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch {
    return ['not JSON'];
  }
  if (validate(value)) return [];
  return (validate.errors ?? []).map((e) => `${e.instancePath || '/'} ${e.message ?? ''}`);
}

const violations: string[] = [];
const seen = { in: 0, out: 0 };
/** The codes with which the adapter refuses a line it cannot take as a command. */
const refusals = new Set(['line_too_long', 'invalid_json', 'invalid_command', 'unknown_command', 'invalid_arguments']);

/**
 * A tap for MacAdapterOptions.onLine (one per adapter) that records every line the schemas
 * refuse. Commands that the input schema refuses are allowed, since tests send such commands
 * on purpose, but the adapter must refuse exactly those: a command the schema accepts must not
 * be answered with a refusal, and one it refuses must be.
 */
export function wireCheck(): (direction: LineDirection, line: string) => void {
  const commandValid = new Map<string, boolean>();
  return (direction, line) => {
    seen[direction] += 1;
    const errors = schemaErrors(direction, line);
    if (direction === 'in') {
      const id = (JSON.parse(line) as { id: string }).id;
      commandValid.set(id, errors.length === 0);
      return;
    }
    if (errors.length > 0) {
      violations.push(`out ${line.slice(0, 300)}: ${errors.join('; ')}`);
      return;
    }
    const message = JSON.parse(line) as { type: string; id?: string; ok?: boolean; error?: { code: string } };
    if (message.type !== 'result') return;
    const valid = commandValid.get(message.id ?? '');
    const refused = message.ok === false && refusals.has(message.error?.code ?? '');
    if (valid !== undefined && valid === refused) {
      violations.push(`the schema ${valid ? 'accepts' : 'refuses'} command ${message.id}, the adapter answered ${line}`);
    }
  };
}

/** Fails when any line seen so far broke the schemas, or when no line in a direction was seen. */
export function assertWireMatchedSchema(): void {
  assert.deepEqual(violations, []);
  assert.ok(seen.in > 0 && seen.out > 0, 'no line went through the schema check');
}
