// Drives an executable directly over its pipes, without the client, as a parent without it would.
import { spawn } from 'node:child_process';

export interface RawRun {
  stdout: string;
  stderr: string;
  code: number | null;
  signal: NodeJS.Signals | null;
}

/** Runs `executable` with `args`, writes `input` and ends standard input; resolves on 'close'. */
export function runRaw(
  executable: string,
  args: string[],
  input: string | Buffer,
  env: NodeJS.ProcessEnv,
): Promise<RawRun> {
  return new Promise((resolve, reject) => {
    const child = spawn(executable, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk: string) => (stdout += chunk));
    child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
    child.stdin.on('error', () => {});
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ stdout, stderr, code, signal }));
    child.stdin.end(input);
  });
}
