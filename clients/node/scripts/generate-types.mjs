// Writes the wire types in src/generated/ from the JSON Schemas in protocol/; with --check, only
// reports whether the files are current.
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { compile } from 'json-schema-to-typescript';

const root = new URL('../', import.meta.url);

/** The schemas and the files their types go to, relative to the package. */
export const targets = [
  { schema: '../../protocol/input.schema.json', output: 'src/generated/input.ts' },
  { schema: '../../protocol/output.schema.json', output: 'src/generated/output.ts' },
];

/** The TypeScript text generated from one schema file. */
export async function generate(schemaPath) {
  const schema = JSON.parse(await readFile(new URL(schemaPath, root), 'utf8'));
  const name = schemaPath.split('/').pop();
  return compile(schema, schema.title, {
    bannerComment: `// Wire types generated from protocol/${name} by scripts/generate-types.mjs; do not edit.`,
    unknownAny: true,
    additionalProperties: false,
    style: { singleQuote: true, printWidth: 100 },
  });
}

async function main() {
  const check = process.argv.includes('--check');
  let stale = 0;
  for (const { schema, output } of targets) {
    const text = await generate(schema);
    const path = new URL(output, root);
    if (check) {
      const current = await readFile(path, 'utf8').catch(() => '');
      if (current !== text) {
        console.error(`${output} is not current: run npm run generate`);
        stale += 1;
      }
    } else {
      await writeFile(path, text);
    }
  }
  process.exitCode = stale === 0 ? 0 : 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
