// Before `npm pack`: builds the release executable (ninja does nothing when it is up to date)
// and copies it into bin/<platform folder>/ so that it travels with the package.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const packageRoot = fileURLToPath(new URL('..', import.meta.url));
const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));
// The same naming as src/executable-path.ts: "darwin" holds the universal binary.
const folder = process.platform === 'darwin' ? 'darwin' : `${process.platform}-${process.arch}`;
const built = `${repoRoot}build/release/bin/mac-adapter`;

const run = (command, args) => execFileSync(command, args, { cwd: repoRoot, stdio: ['ignore', 'inherit', 'inherit'] });
try {
  if (!existsSync(`${repoRoot}build/release/build.ninja`) && !existsSync(`${repoRoot}build/release/Makefile`)) {
    run('cmake', ['--preset', 'release']);
  }
  run('cmake', ['--build', '--preset', 'release', '--target', 'mac-adapter']);
} catch (error) {
  console.error(`Could not build the executable (run \`make build\` at ${repoRoot}): ${error.message}`);
  process.exit(1);
}

rmSync(`${packageRoot}bin/${folder}`, { recursive: true, force: true });
mkdirSync(`${packageRoot}bin/${folder}`, { recursive: true });
const packaged = `${packageRoot}bin/${folder}/mac-adapter`;
copyFileSync(built, packaged);
chmodSync(packaged, 0o755);
console.error(`packed ${built} as bin/${folder}/mac-adapter`);
