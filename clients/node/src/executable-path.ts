// Where the executable that travels with the package lies, outside an Electron app's asar archive.
import { existsSync, readdirSync } from 'node:fs';
import { join, sep } from 'node:path';
import { ExecutableNotFoundError } from './errors.js';

/** The executable's file name inside its platform folder. */
export const EXECUTABLE_NAME = 'mac-adapter';

/**
 * The folder under the package's bin/ that holds the executable for a platform: "darwin" for
 * the universal macOS binary (arm64 and x64), "<platform>-<arch>" elsewhere: a package packed on
 * Linux holds "linux-x64" and "linux-arm64".
 */
export function platformFolder(platform: NodeJS.Platform, arch: string): string {
  return platform === 'darwin' ? 'darwin' : `${platform}-${arch}`;
}

/**
 * A path inside an Electron app's archive rewritten to the unpacked copy beside it: a child
 * process cannot be started from inside an archive, and packagers unpack executables to
 * `<name>.asar.unpacked`. The archive is the first folder named `<name>.asar`: `app.asar`, or
 * `app-arm64.asar` / `app-x64.asar` in a universal app made without merging the two archives.
 */
export function outsideAsar(path: string): string {
  const parts = path.split(sep);
  // The last part is the file itself, never an archive that holds it.
  const archive = parts.findIndex((part, index) => index < parts.length - 1 && /^.+\.asar$/.test(part));
  if (archive < 0) return path;
  parts[archive] = `${parts[archive]}.unpacked`;
  return parts.join(sep);
}

/** The packaged executable under `packageRoot` for a platform; throws ExecutableNotFoundError when it is not there. */
export function locateExecutable(packageRoot: string, platform: NodeJS.Platform, arch: string): string {
  const path = outsideAsar(join(packageRoot, 'bin', platformFolder(platform, arch), EXECUTABLE_NAME));
  if (existsSync(path)) return path;
  const held = packagedFolders(packageRoot);
  throw new ExecutableNotFoundError(
    path,
    `No mac-adapter executable for ${platform}-${arch} in the package: looked for ${path} ` +
      `(the package holds ${held.length > 0 ? held.join(', ') : 'none'}). ` +
      'Pack the package with `npm pack` in clients/node (it builds the executables first), or pass executablePath.',
  );
}

/** The platform folders under the package's bin/ that hold an executable, sorted. */
function packagedFolders(packageRoot: string): string[] {
  const bin = outsideAsar(join(packageRoot, 'bin', EXECUTABLE_NAME));
  const folder = bin.slice(0, bin.length - EXECUTABLE_NAME.length - 1);
  try {
    return readdirSync(folder)
      .filter((name) => existsSync(join(folder, name, EXECUTABLE_NAME)))
      .sort();
  } catch {
    return [];
  }
}

/**
 * The executable packaged for this process's platform and architecture, rewritten to
 * `<name>.asar.unpacked` inside a packaged Electron app. Throws ExecutableNotFoundError, naming the
 * path it looked for, when the package holds none.
 */
export function executablePath(): string {
  // This file runs from dist/cjs/, two folders below the package's root.
  return locateExecutable(join(__dirname, '..', '..'), process.platform, process.arch);
}
