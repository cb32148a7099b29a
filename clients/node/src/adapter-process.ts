// One run of the adapter executable: its pipes, lines in both directions and how it ended.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { LineSplitter } from './line-splitter.js';
import { COMMAND_HEAD } from './request-line.js';

/** How a process of the adapter ended. */
export interface ProcessEnd {
  /** The exit status, or null when a signal ended it or it never ran. */
  code: number | null;
  signal: NodeJS.Signals | null;
  /** Why it could not be started, when it could not. */
  error?: Error;
  /** The executable that was started. */
  path: string;
}

/** Which way a line went: to the adapter's standard input, or from its standard output. */
export type LineDirection = 'in' | 'out';

export interface ProcessHandlers {
  /** A line of standard output, without its line feed. */
  line(line: string): void;
  /** The unterminated rest of standard output when it ended. */
  tornLine(line: string): void;
  /** A line of standard error. */
  diagnostic(line: string): void;
  /** The process ended and both its output pipes are drained. Called once. */
  close(end: ProcessEnd): void;
  /** Every line as it is written or read, when given. */
  tap?: ((direction: LineDirection, line: string) => void) | undefined;
}

/** The pipes of a child are sockets, which can stop holding the event loop. */
interface Refable {
  ref(): void;
  unref(): void;
}

/** How long the output pipes may stay open after the process exited. */
const PIPES_AFTER_EXIT_MS = 2_000;

export interface SpawnSettings {
  executablePath: string;
  args?: readonly string[];
  env?: NodeJS.ProcessEnv | undefined;
  cwd?: string | undefined;
}

/**
 * Starts the executable with three pipes. Lines are handed on as they arrive; the end is
 * reported on the child's 'close', after its output is read to the end, so no answer still in
 * the pipe is lost.
 */
export class AdapterProcess {
  readonly #child: ChildProcessWithoutNullStreams;
  readonly #handlers: ProcessHandlers;
  // The pieces of the command lines waiting for the next write (the head, an id, a tail for
  // each), joined once for the write. The array is kept at its size, the places past `#pieces`
  // emptied, so that a steady flow of calls does not grow a new one for every write.
  #outgoing: string[] = [];
  #pieces = 0;
  readonly #flushLater = (): void => this.#flush();
  #flushScheduled = false;
  #inputOpen = true;
  #spawnError: Error | undefined;
  #exited = false;

  constructor(settings: SpawnSettings, handlers: ProcessHandlers) {
    this.#handlers = handlers;
    const child = spawn(settings.executablePath, settings.args ?? [], {
      env: settings.env ?? process.env,
      cwd: settings.cwd,
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.#child = child;

    // Without a listener, the EPIPE of a write to a child that has died would be thrown as an
    // uncaught error and end the parent. The child's 'close' tells what happened.
    child.stdin.on('error', () => {
      this.#inputOpen = false;
    });
    child.on('error', (error) => {
      this.#spawnError ??= error;
      this.#inputOpen = false;
    });
    child.on('exit', () => {
      this.#exited = true;
      // 'close' waits for the output pipes to end. A process the adapter started that kept
      // them open would hold them past the adapter's exit; after a while, stop reading.
      setTimeout(() => {
        child.stdout.destroy();
        child.stderr.destroy();
      }, PIPES_AFTER_EXIT_MS).unref();
    });

    const output = new LineSplitter();
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk: string) => {
      const tap = this.#handlers.tap;
      for (const line of output.push(chunk)) {
        tap?.('out', line);
        this.#handlers.line(line);
      }
    });
    child.stdout.on('end', () => {
      // The adapter ends every message with a line feed: anything after the last one is a
      // message cut off by the process's end, not an answer.
      const rest = output.takeRest();
      if (rest.length > 0) this.#handlers.tornLine(rest);
    });

    const errors = new LineSplitter();
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk: string) => {
      for (const line of errors.push(chunk)) this.#handlers.diagnostic(line);
    });
    child.stderr.on('end', () => {
      const rest = errors.takeRest();
      if (rest.length > 0) this.#handlers.diagnostic(rest);
    });

    child.on('close', (code: number | null, signal: NodeJS.Signals | null) => {
      this.#inputOpen = false;
      const end: ProcessEnd = { code: this.#spawnError ? null : code, signal, path: settings.executablePath };
      if (this.#spawnError) end.error = this.#spawnError;
      this.#handlers.close(end);
    });
  }

  /** The process id, or undefined when the process could not be started. */
  get pid(): number | undefined {
    return this.#child.pid;
  }

  /** Whether the process has exited (its pipes may still hold output). */
  get exited(): boolean {
    return this.#exited;
  }

  /**
   * Queues the command line COMMAND_HEAD + `id` + `tail` (which ends in a line feed) for
   * standard input. The lines queued in one tick leave in one write. Returns false when
   * standard input is already closed.
   */
  writeCommand(id: string, tail: string): boolean {
    if (!this.#inputOpen) return false;
    const pieces = this.#outgoing;
    const at = this.#pieces;
    this.#pieces = at + 3;
    if (at < pieces.length) {
      pieces[at] = COMMAND_HEAD;
      pieces[at + 1] = id;
      pieces[at + 2] = tail;
    } else pieces.push(COMMAND_HEAD, id, tail);
    if (!this.#flushScheduled) {
      this.#flushScheduled = true;
      process.nextTick(this.#flushLater);
    }
    return true;
  }

  /** Ends standard input after the queued lines: the adapter then answers what it has and exits. */
  endInput(): void {
    if (!this.#inputOpen) return;
    this.#flush();
    this.#inputOpen = false;
    this.#child.stdin.end();
  }

  /** Lets the Node.js process end while this child runs and its pipes are open. */
  unref(): void {
    this.#child.unref();
    for (const stream of [this.#child.stdin, this.#child.stdout, this.#child.stderr]) (stream as Partial<Refable>).unref?.();
  }

  /** Undoes unref(). */
  ref(): void {
    this.#child.ref();
    for (const stream of [this.#child.stdin, this.#child.stdout, this.#child.stderr]) (stream as Partial<Refable>).ref?.();
  }

  /** Sends `signal` to the process unless it has exited. */
  kill(signal: NodeJS.Signals = 'SIGKILL'): void {
    if (!this.#exited && this.#child.pid !== undefined) this.#child.kill(signal);
  }

  #flush(): void {
    this.#flushScheduled = false;
    const pieces = this.#outgoing;
    const count = this.#pieces;
    if (count === 0) return;
    const text = pieces.join('');
    const tap = this.#handlers.tap;
    const tapped = tap ? pieces.slice(0, count) : undefined;
    this.#pieces = 0;
    if (pieces.length > 3_000) this.#outgoing = []; // after a rare burst
    else pieces.fill('');
    if (!this.#inputOpen || this.#child.stdin.destroyed) return;
    if (tap && tapped) {
      for (let i = 0; i < count; i += 3) tap('in', `${tapped[i]}${tapped[i + 1]}${tapped[i + 2]}`.slice(0, -1));
    }
    this.#child.stdin.write(text);
  }
}
