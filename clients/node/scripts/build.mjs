// Builds the package: the CommonJS build from src/, and an ES module entry that re-exports it.
//
// Both entry points hand out the same classes (instanceof works across them) because the ES
// module entry is a thin layer over the CommonJS build rather than a second copy of it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const dist = `${root}dist`;

rmSync(dist, { recursive: true, force: true });
execFileSync(process.execPath, [`${root}node_modules/typescript/bin/tsc`, '-p', `${root}tsconfig.build.json`], {
  stdio: 'inherit',
});
writeFileSync(`${dist}/cjs/package.json`, `${JSON.stringify({ type: 'commonjs' })}\n`);

const names = Object.keys(createRequire(import.meta.url)(`${dist}/cjs/index.js`)).sort();
mkdirSync(`${dist}/esm`, { recursive: true });
writeFileSync(
  `${dist}/esm/index.js`,
  [
    '// The ES module entry: the CommonJS build\'s exports, so that both entry points share one set of classes.',
    "import cjs from '../cjs/index.js';",
    '',
    `export const { ${names.join(', ')} } = cjs;`,
    '',
  ].join('\n'),
);
writeFileSync(`${dist}/esm/index.d.ts`, "export * from '../cjs/index.js';\n");
