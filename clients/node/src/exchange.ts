// Runs the executable's one-shot exchange mode and reads its answer.
import { spawn } from 'node:child_process';
import {
  AbortError,
  AdapterSpawnError,
  AdapterTimeoutError,
  ExchangeUsageError,
  InvalidRequestError,
  ProtocolError,
} from './errors.js';
import { executablePath as packagedExecutablePath } from './executable-path.js';
import { isWellFormed } from './request-line.js';
import type { ExchangeResult } from './types.js';

export interface ExchangeOptions {
  /** The adapter executable; the one in the package for this platform unless given. */
  executablePath?: string | undefined;
  env?: NodeJS.ProcessEnv | undefined;
  /** Kills the process and rejects with an AbortError. */
  signal?: AbortSignal | undefined;
  /** Kills the process and rejects with an AdapterTimeoutError after this long; 30 s unless given. */
  timeoutMs?: number | undefined;
}

/** The status with which exchange mode refuses its command line. */
export const EXCHANGE_USAGE_STATUS = 64;

/**
 * Swaps two `<name>.app/Contents` directories (absolute paths) in one atomic step by running
 * `<executable> exchange <from> <to>`. Resolves to exchanged, or to refused with the reason
 * word (e.g. "enoent"); rejects with ExchangeUsageError, carrying standard error's text, when
 * the paths are not acceptable.
 */
export function exchange(from: string, to: string, options: ExchangeOptions = {}): Promise<ExchangeResult> {
  const { signal, timeoutMs = 30_000 } = options;
  for (const [name, path] of [['from', from], ['to', to]] as const) {
    // Arguments are passed as UTF-8: a lone surrogate would arrive as U+FFFD, naming another path.
    if (!isWellFormed(path)) {
      return Promise.reject(new InvalidRequestError('lone_surrogate', `${name} holds a lone surrogate.`));
    }
  }
  if (signal?.aborted) return Promise.reject(new AbortError(undefined, { cause: signal.reason }));
  let executable: string;
  try {
    executable = options.executablePath ?? packagedExecutablePath();
  } catch (error) {
    return Promise.reject(error);
  }

  return new Promise((resolve, reject) => {
    let failure: Error | undefined;
    const child = spawn(executable, ['exchange', from, to], {
      env: options.env ?? process.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const stop = (error: Error) => {
      failure ??= error;
      child.kill('SIGKILL');
    };
    const onAbort = () => stop(new AbortError(undefined, { cause: signal?.reason }));
    signal?.addEventListener('abort', onAbort, { once: true });
    const timer = setTimeout(
      () => stop(new AdapterTimeoutError('exchange', timeoutMs, `exchange did not finish within ${timeoutMs} ms.`)),
      timeoutMs,
    );

    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk: string) => (stdout += chunk));
    child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
    child.on('error', (error) => {
      failure ??= new AdapterSpawnError(executable, error);
    });
    child.on('close', (code, exitSignal) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      if (failure) return reject(failure);
      if (code === EXCHANGE_USAGE_STATUS) return reject(new ExchangeUsageError(stderr.trim(), code));
      const answer = /^(?:(exchanged)|refused (\S+))\n$/.exec(stdout);
      if (code === 0 && answer) {
        return resolve(answer[1] ? { outcome: 'exchanged' } : { outcome: 'refused', reason: answer[2] ?? '' });
      }
      const status = exitSignal ? `signal ${exitSignal}` : `status ${code}`;
      reject(new ProtocolError(`exchange ended with ${status} and answered ${JSON.stringify(stdout)}; ${stderr.trim()}`));
    });
  });
}
