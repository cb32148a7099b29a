// Before `npm pack`: builds the executables (ninja does nothing when they are up to date) and
// copies them into bin/<platform folder>/ so that they travel with the package. On a Mac that is
// the universal release binary in bin/darwin/; on Linux the portable executables for x64 and arm64
// (the portable and portable-arm64 presets: libraries compiled in, the arm64 one cross-built) in
// bin/linux-x64/ and bin/linux-arm64/.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const packageRoot = fileURLToPath(new URL('..', import.meta.url));
const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));

// The same naming as src/executable-path.ts: "darwin" holds the universal binary.
const builds =
  process.platform === 'darwin'
    ? [{ preset: 'release', folder: 'darwin' }]
    : [
        { preset: 'portable', folder: 'linux-x64' },
        { preset: 'portable-arm64', folder: 'linux-arm64' },
      ];

const run = (command, args) => execFileSync(command, args, { cwd: repoRoot, stdio: ['ignore', 'inherit', 'inherit'] });
try {
  if (process.platform !== 'darwin') {
    // simdjson and libplist of the pinned releases, from Debian's source packages (once).
    run('bash', ['scripts/pinned-sources', 'build/pinned-sources', 'simdjson', 'libplist']);
  }
  for (const { preset } of builds) {
    if (!existsSync(`${repoRoot}build/${preset}/build.ninja`) && !existsSync(`${repoRoot}build/${preset}/Makefile`)) {
      run('cmake', ['--preset', preset]);
    }
    run('cmake', ['--build', '--preset', preset, '--target', 'mac-adapter']);
  }
} catch (error) {
  const setUp = process.platform === 'darwin' ? '`make build`' : '`make pack-node` (it installs the cross toolchain first)';
  console.error(`Could not build the executables (run ${setUp} at ${repoRoot}): ${error.message}`);
  process.exit(1);
}

for (const { preset, folder } of builds) {
  const built = `${repoRoot}build/${preset}/bin/mac-adapter`;
  rmSync(`${packageRoot}bin/${folder}`, { recursive: true, force: true });
  mkdirSync(`${packageRoot}bin/${folder}`, { recursive: true });
  const packaged = `${packageRoot}bin/${folder}/mac-adapter`;
  copyFileSync(built, packaged);
  chmodSync(packaged, 0o755);
  console.error(`packed ${built} as bin/${folder}/mac-adapter`);
}
