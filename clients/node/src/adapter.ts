// MacAdapter: starts the adapter, matches answers to calls, times them out, restarts and closes it.
import { EventEmitter } from 'node:events';
import { AdapterProcess, type LineDirection, type ProcessEnd } from './adapter-process.js';
import {
  AbortError,
  AdapterClosedError,
  AdapterError,
  AdapterExitedError,
  AdapterSpawnError,
  AdapterStuckError,
  AdapterTimeoutError,
  ProtocolError,
  UsageError,
} from './errors.js';
import { exchange, type ExchangeOptions } from './exchange.js';
import { executablePath as packagedExecutablePath } from './executable-path.js';
import type {
  AppIconValue,
  FailureResult,
  FrontmostMessage,
  HideValue,
  ListAppsValue,
  MachineIdValue,
  OpenSettingsValue,
  ReadyMessage,
  SuccessResult,
} from './generated/output.js';
import { Deadlines, type Expiring } from './deadlines.js';
import { ARGUMENTLESS, commandTail, type CommandFields } from './request-line.js';
import type {
  ExchangeResult,
  ExitInfo,
  FrontmostApp,
  HideOutcome,
  InstalledApp,
  ReadyInfo,
  RestartInfo,
  SettingsPane,
} from './types.js';

/** How the client starts a replacement when the adapter dies. Delays grow by `factor` per attempt. */
export interface RestartOptions {
  /** Attempts in a row before giving up; 5 unless given. */
  maxAttempts?: number | undefined;
  /** Delay before the first attempt; 200 ms unless given. */
  initialDelayMs?: number | undefined;
  /** The longest delay; 10 s unless given. */
  maxDelayMs?: number | undefined;
  /** 2 unless given. */
  factor?: number | undefined;
  /** A process that stays up this long resets the attempt count; 30 s unless given. */
  stableAfterMs?: number | undefined;
}

/**
 * How the client tells a stuck adapter (stopped, deadlocked) from a busy one. When calls are
 * waiting and the adapter has written nothing for `quietMs`, the client sends a ping, which
 * the adapter answers without waiting for its main thread; when that ping is not answered
 * within `pingTimeoutMs`, the process is killed and handled as if it had died.
 */
export interface LivenessOptions {
  /** Silence, with calls waiting, before the ping; 5 s unless given. */
  quietMs?: number | undefined;
  /** How long the ping may take; 5 s unless given. */
  pingTimeoutMs?: number | undefined;
}

export interface MacAdapterOptions {
  /**
   * The adapter executable; the one in the package for this platform (see executablePath())
   * unless given. In an Electron app it must lie outside the asar archive.
   */
  executablePath?: string | undefined;
  /** The child's environment; the parent's unless given. */
  env?: NodeJS.ProcessEnv | undefined;
  cwd?: string | undefined;
  /** How long a call waits for its answer unless the call says otherwise; 30 s unless given. */
  requestTimeoutMs?: number | undefined;
  /**
   * The same for appIcon; 120 s unless given. The adapter draws icons one after another (up
   * to about 90 ms for a 1024-pixel icon), so the last of a burst of icons waits for all the
   * others: 120 s covers a burst of over a thousand.
   */
  iconTimeoutMs?: number | undefined;
  /** How long to wait for the ready line; 10 s unless given. */
  startTimeoutMs?: number | undefined;
  /** Start a replacement when the adapter dies unexpectedly; off unless given. */
  restart?: boolean | RestartOptions | undefined;
  /**
   * Replace an adapter that stopped answering (see LivenessOptions); on whenever `restart` is,
   * unless given as false.
   */
  liveness?: boolean | LivenessOptions | undefined;
  /** Sees every line on the wire, without its line feed: for logging and tracing. */
  onLine?: ((direction: LineDirection, line: string) => void) | undefined;
}

/** Options every call takes. */
export interface CallOptions {
  /** Rejects the call with an AbortError when it fires; the answer, if it comes, is ignored. */
  signal?: AbortSignal | undefined;
  /** Overrides the adapter's requestTimeoutMs (iconTimeoutMs for appIcon) for this call. */
  timeoutMs?: number | undefined;
}

/** The options of appIcon: the size with the call's own options. */
export interface AppIconOptions extends CallOptions {
  /** The icon's width and height in pixels, 1 to 1024; 64 unless given. */
  size?: number | undefined;
}

export interface CloseOptions {
  /**
   * How long to wait for the adapter to exit before killing it. The adapter answers what it
   * has and exits at most 5 s after its input ends, so the default is 6 s.
   */
  killAfterMs?: number | undefined;
}

/** Why a line from the adapter was not handed on as an answer or an event. */
export type UnexpectedLineReason = 'not_json' | 'torn' | 'unmatched' | 'unknown';

/** The events of a MacAdapter and their arguments. */
export interface MacAdapterEvents {
  /** A process announced itself (the first one and every replacement). */
  ready: [ready: ReadyInfo];
  /** Another application came to the front (also sent once at start when one is in front). */
  frontmost: [app: FrontmostApp];
  /** A line the adapter wrote to standard error. */
  diagnostic: [line: string];
  /** A process ended; `restartInMs` says whether a replacement follows. */
  exit: [info: ExitInfo];
  /** A replacement process is ready. */
  restart: [info: RestartInfo];
  /** The adapter is finished: closed, or died for good (then with the error). */
  close: [error?: Error];
  /** A line that is neither an answer to a waiting call nor an event. */
  unexpectedLine: [line: string, reason: UnexpectedLineReason];
}

type EventName = keyof MacAdapterEvents;
type Listener<E extends EventName> = (...args: MacAdapterEvents[E]) => void;

// Typed overloads over EventEmitter's methods.
export interface MacAdapter {
  on<E extends EventName>(event: E, listener: Listener<E>): this;
  once<E extends EventName>(event: E, listener: Listener<E>): this;
  off<E extends EventName>(event: E, listener: Listener<E>): this;
  addListener<E extends EventName>(event: E, listener: Listener<E>): this;
  removeListener<E extends EventName>(event: E, listener: Listener<E>): this;
  emit<E extends EventName>(event: E, ...args: MacAdapterEvents[E]): boolean;
  /** Closes the adapter, for `await using` (where the runtime has Symbol.asyncDispose). */
  [Symbol.asyncDispose](): Promise<void>;
}

/** Where the adapter is in its life. */
export type MacAdapterState = 'idle' | 'starting' | 'running' | 'restarting' | 'closing' | 'closed';


interface Call extends Expiring {
  /** The number whose decimal digits are the command's id on the wire. */
  id: number;
  /** The id as written on the wire. */
  wireId: string;
  command: string;
  /** The command line after its head and id (see commandTail). */
  tail: string;
  decode: (value: unknown) => unknown;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  signal: AbortSignal | undefined;
  onAbort: (() => void) | undefined;
  /** Whether the line was written (to the current process). */
  sent: boolean;
}

/** One process and what the client knows of it. */
interface Run {
  process: AdapterProcess;
  ready: ReadyInfo | undefined;
  readyAt: number;
  /**
   * The calls written to this process whose answers have not come back, settled ones too
   * (timed out or aborted): the adapter still owes them an answer.
   */
  unanswered: Map<number, Call>;
  /** Set when the client gave up on the process before it was ready. */
  failure: Error | undefined;
  /** Set when the process stopped answering and was killed for it. */
  stuck: boolean;
  /** How many lines the process has written: the liveness check compares it between its rounds. */
  heard: number;
  /** What `heard` was at the liveness check's last round. */
  heardBefore: number;
  /** Since when (performance.now()) the process has been silent while owing answers, as the check last saw. */
  quietSince: number;
  /** Whether a liveness ping is waiting for its answer. */
  probing: boolean;
  livenessTimer: NodeJS.Timeout | undefined;
  settleStart: ((error: Error | undefined) => void) | undefined;
  startTimer: NodeJS.Timeout | undefined;
}

const DEFAULT_REQUEST_TIMEOUT_MS = 30_000;
const DEFAULT_ICON_TIMEOUT_MS = 120_000;
const DEFAULT_START_TIMEOUT_MS = 10_000;
/** The adapter exits at most this long after its standard input ends. */
const ADAPTER_EXIT_GRACE_MS = 5_000;
const DEFAULT_KILL_AFTER_MS = ADAPTER_EXIT_GRACE_MS + 1_000;
const DEFAULT_ICON_SIZE = 64;

/** Options with every one set. */
type Settled<T> = { [K in keyof T]-?: Exclude<T[K], undefined> };
const RESTART_DEFAULTS: Settled<RestartOptions> = {
  maxAttempts: 5,
  initialDelayMs: 200,
  maxDelayMs: 10_000,
  factor: 2,
  stableAfterMs: 30_000,
};
const LIVENESS_DEFAULTS: Settled<LivenessOptions> = { quietMs: 5_000, pingTimeoutMs: 5_000 };

/** `defaults` with the options that `given` sets; an option given as undefined keeps its default. */
function withDefaults<T extends object>(defaults: Settled<T>, given: T | true): Settled<T> {
  const settled = { ...defaults };
  if (given === true) return settled;
  for (const key of Object.keys(given) as (keyof T)[]) {
    const value = given[key];
    if (value !== undefined) settled[key] = value as Settled<T>[keyof T];
  }
  return settled;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const toFrontmostApp = ({ bundleId, name, pid, atMs }: FrontmostMessage): FrontmostApp => ({ bundleId, name, pid, atMs });

type Decode<T> = (value: unknown) => T;

/** What each command's result value becomes. */
const decode = {
  ping: (() => undefined) as Decode<void>,
  frontmost: ((value) => (value === null ? null : toFrontmostApp(value as FrontmostMessage))) as Decode<FrontmostApp | null>,
  listApps: ((value) => (value as ListAppsValue).apps) as Decode<InstalledApp[]>,
  machineId: ((value) => (value as MachineIdValue).machineId) as Decode<string>,
  hide: ((value) => value as HideValue) as Decode<HideOutcome>,
  appIcon: ((value) =>
    value === null ? null : Buffer.from((value as AppIconValue).pngBase64, 'base64')) as Decode<Buffer | null>,
  openSettings: ((value) => (value as OpenSettingsValue).opened) as Decode<boolean>,
};

const settleNothing = (): void => {};

/**
 * The number that `text[start, end)` writes as this client writes ids (decimal digits, no
 * leading zero), or -1, which no call has. Read in place, without cutting the id out.
 */
function idNumber(text: string, start: number, end: number): number {
  if (end <= start || end - start > 15 || (text.charCodeAt(start) === 48 && end - start > 1)) return -1;
  let value = 0;
  for (let i = start; i < end; i++) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// The call whose promise is being made: a promise's executor runs at once, so one executor
// shared by every call hands it its resolving functions without a closure per call.
let capturing: Call | undefined;
const captureSettlers = (resolve: (value: unknown) => void, reject: (error: Error) => void): void => {
  (capturing as Call).resolve = resolve;
  (capturing as Call).reject = reject;
};

/** A promise settled through `call.resolve` and `call.reject`. */
function promiseFor(call: Call): Promise<unknown> {
  capturing = call;
  const promise = new Promise(captureSettlers);
  capturing = undefined;
  return promise;
}

// A success line as the adapter writes it (keys sorted, no spaces): this head, the id, the
// middle, the value, "}". Lines of that form are matched without parsing all of them.
const SUCCESS_HEAD = '{"id":"';
const SUCCESS_MIDDLE = '","ok":true,"type":"result","value":';

/**
 * A running mac-adapter child process behind typed calls and events.
 *
 *     const adapter = await MacAdapter.start({ executablePath });
 *     adapter.on('frontmost', (app) => ...);
 *     const apps = await adapter.listApps();
 *     await adapter.close();
 *
 * Create it with `new MacAdapter(options)` and attach listeners before `start()` to see the
 * frontmost event that follows the ready line; `lastFrontmost` keeps the latest one either way.
 */
export class MacAdapter extends EventEmitter {
  readonly #options: MacAdapterOptions;
  readonly #restart: Settled<RestartOptions> | undefined;
  readonly #liveness: Settled<LivenessOptions> | undefined;
  #referenced = true;
  #state: MacAdapterState = 'idle';
  #run: Run | undefined;
  /** Calls waiting for a process to be ready. */
  #queued: Call[] = [];
  readonly #deadlines = new Deadlines<Call>((call) =>
    this.#fail(call, new AdapterTimeoutError(call.command, call.timeoutMs)),
  );
  #nextId = 0;
  #attempt = 0;
  #restartTimer: NodeJS.Timeout | undefined;
  #lastFrontmost: FrontmostApp | null = null;
  #closing: Promise<void> | undefined;
  #finishClose: (() => void) | undefined;
  #killTimer: NodeJS.Timeout | undefined;

  /** Starts an adapter and resolves once it is ready. */
  static async start(options: MacAdapterOptions = {}): Promise<MacAdapter> {
    const adapter = new MacAdapter(options);
    await adapter.start();
    return adapter;
  }

  constructor(options: MacAdapterOptions = {}) {
    super();
    this.#options = { ...options };
    const { restart, liveness = restart !== undefined && restart !== false } = options;
    this.#restart = restart === undefined || restart === false ? undefined : withDefaults(RESTART_DEFAULTS, restart);
    this.#liveness = liveness === false ? undefined : withDefaults(LIVENESS_DEFAULTS, liveness);
  }

  /** Starts the process and resolves with its ready message. Call once. */
  async start(): Promise<ReadyInfo> {
    if (this.#state !== 'idle') throw new UsageError(`start() was already called (the adapter is ${this.#state}).`);
    this.#state = 'starting';
    try {
      const ready = await this.#launch();
      this.#becomeRunning();
      return ready;
    } catch (error) {
      if (this.#state === 'starting') {
        this.#state = 'closed';
        this.#rejectQueued(() => new AdapterClosedError('The adapter could not be started.', { cause: error }));
      }
      throw error;
    }
  }

  /** The ready message of the current process, or undefined while none is ready. */
  get ready(): ReadyInfo | undefined {
    return this.#run?.ready;
  }

  /** The current process's id, or undefined while none runs. */
  get pid(): number | undefined {
    return this.#run?.process.pid;
  }

  get state(): MacAdapterState {
    return this.#state;
  }

  /** The latest frontmost event; null until one arrived. */
  get lastFrontmost(): FrontmostApp | null {
    return this.#lastFrontmost;
  }

  /** Resolves when the adapter answers. */
  ping(options?: CallOptions): Promise<void> {
    return this.#call(ARGUMENTLESS.ping, options, decode.ping);
  }

  /** The application in front, or null when there is none. */
  frontmost(options?: CallOptions): Promise<FrontmostApp | null> {
    return this.#call(ARGUMENTLESS.frontmost, options, decode.frontmost);
  }

  /** The installed applications. */
  listApps(options?: CallOptions): Promise<InstalledApp[]> {
    return this.#call(ARGUMENTLESS.listApps, options, decode.listApps);
  }

  /** The machine's hardware identifier. */
  machineId(options?: CallOptions): Promise<string> {
    return this.#call(ARGUMENTLESS.machineId, options, decode.machineId);
  }

  /** Hides every running instance of the application and tells whether that worked. */
  hide(bundleId: string, options?: CallOptions): Promise<HideOutcome> {
    return this.#call({ command: 'hide', bundleId }, options, decode.hide);
  }

  /**
   * The application's icon as a square PNG of `size` pixels (1 to 1024; 64 unless given), or
   * null when no application has the bundle identifier.
   */
  appIcon(bundleId: string, options?: AppIconOptions): Promise<Buffer | null> {
    if (options !== undefined && (typeof options !== 'object' || options === null)) {
      return Promise.reject(new UsageError(`appIcon takes an options object ({ size, signal, timeoutMs }), not ${String(options)}.`));
    }
    const size = options?.size ?? DEFAULT_ICON_SIZE;
    const timeoutMs = options?.timeoutMs ?? this.#options.iconTimeoutMs ?? DEFAULT_ICON_TIMEOUT_MS;
    return this.#call({ command: 'appIcon', bundleId, size }, { signal: options?.signal, timeoutMs }, decode.appIcon);
  }

  /** Opens a pane of System Settings; resolves to whether it opened. */
  openSettings(pane: SettingsPane, options?: CallOptions): Promise<boolean> {
    return this.#call({ command: 'openSettings', pane }, options, decode.openSettings);
  }

  /**
   * Runs the executable's exchange mode in a process of its own (this adapter need not be
   * running): swaps two absolute `<name>.app/Contents` directories atomically.
   */
  exchange(from: string, to: string, options: Omit<ExchangeOptions, 'executablePath'> = {}): Promise<ExchangeResult> {
    return exchange(from, to, {
      executablePath: this.#options.executablePath,
      ...options,
      env: options.env ?? this.#options.env,
    });
  }

  /**
   * Kills the adapter at once (SIGKILL) without a replacement: every call not yet answered
   * rejects with AdapterClosedError now. Resolves once the process has ended.
   */
  kill(): Promise<void> {
    if (this.#closing && this.#state === 'closed') return this.#closing;
    const closing = this.close({ killAfterMs: 0 });
    const run = this.#run;
    if (run) {
      for (const call of run.unanswered.values()) {
        this.#fail(call, new AdapterClosedError(`The adapter was killed before it answered ${call.command}.`));
      }
      run.process.kill('SIGKILL');
    }
    return closing;
  }

  /** Lets the Node.js process end while the adapter idles (calls that wait still hold it). */
  unref(): this {
    this.#referenced = false;
    this.#run?.process.unref();
    return this;
  }

  /** Undoes unref(): the adapter holds the Node.js process open again (the default). */
  ref(): this {
    this.#referenced = true;
    this.#run?.process.ref();
    return this;
  }

  /**
   * Ends the adapter's standard input and resolves once it has exited: it answers the calls in
   * flight first (those it has not answered when it exits reject with AdapterClosedError). It
   * is killed only when it has not exited after `killAfterMs`. Calls made from now on reject.
   */
  close(options: CloseOptions = {}): Promise<void> {
    if (this.#closing) return this.#closing;
    if (this.#state === 'idle' || this.#state === 'closed') {
      this.#state = 'closed';
      return (this.#closing = Promise.resolve());
    }
    const killAfterMs = options.killAfterMs ?? DEFAULT_KILL_AFTER_MS;
    this.#closing = new Promise<void>((resolve) => (this.#finishClose = resolve));
    const previous = this.#state;
    this.#state = 'closing';
    clearTimeout(this.#restartTimer);
    this.#rejectQueued(() => new AdapterClosedError('The adapter was closed before the call was sent.'));
    const run = this.#run;
    if (previous === 'restarting' || !run) {
      this.#ended();
    } else {
      run.process.endInput();
      if (killAfterMs <= 0) run.process.kill('SIGKILL');
      else this.#killTimer = setTimeout(() => run.process.kill('SIGKILL'), killAfterMs);
    }
    return this.#closing;
  }

  #ended(error?: Error): void {
    this.#state = 'closed';
    clearTimeout(this.#killTimer);
    this.#run = undefined;
    this.emit('close', ...(error ? [error] : []));
    this.#finishClose?.();
  }

  #call<T>(fields: CommandFields, options: CallOptions | undefined, decode: (value: unknown) => T): Promise<T> {
    switch (this.#state) {
      case 'idle':
        return Promise.reject(new UsageError('Call start() before sending commands.'));
      case 'closing':
      case 'closed':
        return Promise.reject(new AdapterClosedError());
      default:
        break;
    }
    const signal = options?.signal;
    if (signal?.aborted) return Promise.reject(new AbortError(undefined, { cause: signal.reason }));
    const id = ++this.#nextId;
    const wireId = String(id);
    let tail: string;
    try {
      tail = commandTail(wireId, fields);
    } catch (error) {
      return Promise.reject(error);
    }
    const timeoutMs = options?.timeoutMs ?? this.#options.requestTimeoutMs ?? DEFAULT_REQUEST_TIMEOUT_MS;
    const call: Call = {
      id,
      wireId,
      command: fields.command,
      tail,
      decode,
      resolve: settleNothing,
      reject: settleNothing,
      deadline: 0,
      timeoutMs,
      settled: false,
      older: undefined,
      newer: undefined,
      listed: false,
      signal,
      onAbort: undefined,
      sent: false,
    };
    const promise = promiseFor(call) as Promise<T>;
    this.#deadlines.add(call);
    if (signal) this.#abortOn(call, signal);
    if (this.#state === 'running' && this.#run) this.#send(call, this.#run);
    else this.#queued.push(call);
    return promise;
  }

  // Apart from #call, whose every run would otherwise make room for what this closure keeps.
  #abortOn(call: Call, signal: AbortSignal): void {
    call.onAbort = () => this.#fail(call, new AbortError(undefined, { cause: signal.reason }));
    signal.addEventListener('abort', call.onAbort, { once: true });
  }

  #send(call: Call, run: Run): void {
    call.sent = true;
    run.unanswered.set(call.id, call);
    run.process.writeCommand(call.wireId, call.tail);
  }

  /** Marks a call settled; false when it already was. */
  #settle(call: Call): boolean {
    if (call.settled) return false;
    call.settled = true;
    this.#deadlines.release(call);
    if (call.onAbort) call.signal?.removeEventListener('abort', call.onAbort);
    if (!call.sent) this.#queued = this.#queued.filter((queued) => queued !== call);
    return true;
  }

  #fail(call: Call, error: Error): void {
    // A call that was sent stays unanswered on its process: the answer may still come and is
    // then dropped, and an answer without an id must not be taken for another call's.
    if (this.#settle(call)) call.reject(error);
  }

  #rejectQueued(makeError: () => Error): void {
    for (const call of [...this.#queued]) this.#fail(call, makeError());
  }

  /** Takes the call that `id` answers off the process's books; undefined when there is none. */
  #answered(run: Run, wireId: string | number, line: string): Call | undefined {
    let id = typeof wireId === 'number' ? wireId : idNumber(wireId, 0, wireId.length);
    if (wireId === '') {
      // The adapter could not read the line's id. With exactly one line outstanding it can
      // only be that line's answer; otherwise nobody can tell whose it is.
      if (run.unanswered.size !== 1) return void this.emit('unexpectedLine', line, 'unmatched');
      id = run.unanswered.keys().next().value as number;
    }
    const call = run.unanswered.get(id);
    if (!call) return void this.emit('unexpectedLine', line, 'unmatched');
    run.unanswered.delete(id);
    // A call that timed out or was aborted is settled already: its late answer is dropped.
    return this.#settle(call) ? call : undefined;
  }

  /** Resolves `call` with its decoded value; `value` is the value's JSON text when `parse` is set. */
  #succeed(call: Call, value: unknown, parse: boolean, line: string): void {
    let result: unknown;
    try {
      // A ping's value says nothing: it is left unread.
      if (call.decode !== decode.ping) result = call.decode(parse ? JSON.parse(value as string) : value);
    } catch (error) {
      call.reject(new ProtocolError(`The adapter answered ${call.command} with a value of another shape: ${line}`, { cause: error }));
      return;
    }
    call.resolve(result);
  }

  #line(run: Run, line: string): void {
    if (run !== this.#run) return;
    run.heard += 1;
    if (run.ready && line.startsWith(SUCCESS_HEAD)) {
      const idEnd = line.indexOf('"', SUCCESS_HEAD.length);
      const id = idNumber(line, SUCCESS_HEAD.length, idEnd);
      if (run.unanswered.has(id) && line.startsWith(SUCCESS_MIDDLE, idEnd) && line.endsWith('}')) {
        const call = this.#answered(run, id, line);
        // A ping's value says nothing: it is left unread.
        if (call?.decode === decode.ping) call.resolve(undefined);
        else if (call) this.#succeed(call, line.slice(idEnd + SUCCESS_MIDDLE.length, -1), true, line);
        return;
      }
    }
    let message: unknown;
    try {
      message = JSON.parse(line);
    } catch {
      return void this.emit('unexpectedLine', line, 'not_json');
    }
    this.#message(run, message, line);
  }

  #message(run: Run, message: unknown, line: string): void {
    if (!isObject(message)) return void this.emit('unexpectedLine', line, 'unknown');
    switch (message.type) {
      case 'result':
        if (run.ready && typeof message.id === 'string') {
          const result = message as unknown as SuccessResult | FailureResult;
          const call = this.#answered(run, result.id, line);
          if (!call) return;
          if (result.ok) return this.#succeed(call, result.value, false, line);
          return call.reject(new AdapterError(result.error.code, result.error.message, call.command));
        }
        break;
      case 'frontmost':
        if (run.ready) {
          this.#lastFrontmost = toFrontmostApp(message as unknown as FrontmostMessage);
          return void this.emit('frontmost', this.#lastFrontmost);
        }
        break;
      case 'ready':
        if (!run.ready) return this.#announce(run, message as unknown as ReadyMessage);
        break;
      default:
        break;
    }
    if (!run.ready) {
      run.failure ??= new ProtocolError(`The adapter's first line was not its ready message: ${line}`);
      run.process.kill('SIGKILL');
      return;
    }
    this.emit('unexpectedLine', line, 'unknown');
  }

  #announce(run: Run, message: ReadyMessage): void {
    const ready: ReadyInfo = { protocol: message.protocol, os: message.os, osVersion: message.osVersion };
    if (ready.protocol !== 1) {
      run.failure ??= new ProtocolError(`The adapter speaks protocol ${String(ready.protocol)}; this client speaks 1.`);
      run.process.kill('SIGKILL');
      return;
    }
    run.ready = ready;
    run.readyAt = Date.now();
    clearTimeout(run.startTimer);
    this.#watch(run);
    run.settleStart?.(undefined);
  }

  /** Starts a process and resolves with its ready message. */
  #launch(): Promise<ReadyInfo> {
    return new Promise<ReadyInfo>((resolve, reject) => {
      const run: Run = {
        process: undefined as unknown as AdapterProcess,
        ready: undefined,
        readyAt: 0,
        unanswered: new Map(),
        failure: undefined,
        stuck: false,
        heard: 0,
        heardBefore: 0,
        quietSince: 0,
        probing: false,
        livenessTimer: undefined,
        settleStart: undefined,
        startTimer: undefined,
      };
      run.settleStart = (error) => {
        run.settleStart = undefined;
        if (error) return reject(error);
        if (this.#state === 'closing') {
          // close() came while the process started: it already has its input ended.
          return reject(new AdapterClosedError('The adapter was closed while it started.'));
        }
        this.emit('ready', run.ready as ReadyInfo);
        resolve(run.ready as ReadyInfo);
      };
      let executablePath: string;
      try {
        // Looked up once: replacements start the same executable.
        executablePath = this.#options.executablePath ??= packagedExecutablePath();
      } catch (error) {
        return reject(error);
      }
      this.#run = run;
      run.process = new AdapterProcess(
        { executablePath, env: this.#options.env, cwd: this.#options.cwd },
        {
          line: (line) => this.#line(run, line),
          tornLine: (line) => {
            // The adapter ends every message with a line feed: text after the last one is a
            // message cut off by the process's end, not an answer.
            if (run === this.#run) this.emit('unexpectedLine', line, 'torn');
          },
          diagnostic: (line) => this.emit('diagnostic', line),
          close: (end) => this.#processEnded(run, end),
          tap: this.#options.onLine,
        },
      );
      if (!this.#referenced) run.process.unref();
      const startTimeoutMs = this.#options.startTimeoutMs ?? DEFAULT_START_TIMEOUT_MS;
      run.startTimer = setTimeout(() => {
        run.failure ??= new AdapterTimeoutError(
          'start',
          startTimeoutMs,
          `The adapter did not announce itself within ${startTimeoutMs} ms.`,
        );
        run.process.kill('SIGKILL');
      }, startTimeoutMs);
    });
  }

  /**
   * Checks a ready process's liveness while it owes answers: after `quietMs` of silence it is
   * pinged, and when the ping goes unanswered too it is killed as stuck.
   */
  #watch(run: Run): void {
    const liveness = this.#liveness;
    if (!liveness) return;
    const everyMs = Math.max(10, Math.min(1_000, liveness.quietMs / 4));
    // Counting lines and looking at the clock only here keeps the liveness check off the path
    // of every answer.
    run.livenessTimer = setInterval(() => {
      const now = performance.now();
      if (run.heard !== run.heardBefore || run.unanswered.size === 0) {
        // Silence counts only while the process owes answers.
        run.heardBefore = run.heard;
        run.quietSince = now;
        return;
      }
      if (run !== this.#run || run.probing || now - run.quietSince < liveness.quietMs) return;
      run.probing = true;
      this.#call(ARGUMENTLESS.ping, { timeoutMs: liveness.pingTimeoutMs }, decode.ping).then(
        () => (run.probing = false),
        (error: unknown) => {
          run.probing = false;
          if (run !== this.#run || !(error instanceof AdapterTimeoutError)) return;
          run.stuck = true;
          run.process.kill('SIGKILL');
        },
      );
    }, everyMs);
    run.livenessTimer.unref();
  }

  #becomeRunning(): void {
    this.#state = 'running';
    const run = this.#run as Run;
    const queued = this.#queued;
    this.#queued = [];
    for (const call of queued) this.#send(call, run);
  }

  #processEnded(run: Run, end: ProcessEnd): void {
    clearTimeout(run.startTimer);
    clearInterval(run.livenessTimer);
    if (run !== this.#run) return;
    const closing = this.#state === 'closing';
    for (const call of run.unanswered.values()) {
      if (call.settled) continue;
      let error: Error;
      if (closing) error = new AdapterClosedError(`The adapter was closed before it answered ${call.command}.`);
      else if (run.stuck) {
        error = new AdapterStuckError(
          `The adapter stopped answering and was replaced before it answered ${call.command}.`,
          end.code,
          end.signal,
        );
      } else {
        error = new AdapterExitedError(
          `The adapter exited (${describeEnd(end)}) before it answered ${call.command}.`,
          end.code,
          end.signal,
        );
      }
      this.#fail(call, error);
    }
    run.unanswered.clear();
    const error =
      (end.error && new AdapterSpawnError(end.path, end.error)) ??
      run.failure ??
      (run.stuck
        ? new AdapterStuckError('The adapter stopped answering, even a ping, and was killed.', end.code, end.signal)
        : undefined) ??
      (run.ready
        ? undefined
        : new AdapterExitedError(`The adapter exited (${describeEnd(end)}) before it was ready.`, end.code, end.signal));

    if (closing) {
      this.#emitExit(end, true, error, null);
      run.settleStart?.(new AdapterClosedError('The adapter was closed while it started.'));
      return this.#ended();
    }
    if (run.settleStart && this.#state === 'starting' && this.#attempt === 0) {
      // The first start failed: start() rejects, and no replacement is tried.
      this.#run = undefined;
      return run.settleStart(error ?? new AdapterExitedError('The adapter ended before it was ready.', end.code, end.signal));
    }
    this.#run = undefined;
    this.#afterUnexpectedEnd(run, end, error);
    run.settleStart?.(error ?? new AdapterExitedError('The adapter ended before it was ready.', end.code, end.signal));
  }

  #afterUnexpectedEnd(run: Run, end: ProcessEnd, error: Error | undefined): void {
    const restart = this.#restart;
    if (restart && run.ready && Date.now() - run.readyAt >= restart.stableAfterMs) this.#attempt = 0;
    if (!restart || this.#attempt >= restart.maxAttempts) {
      this.#emitExit(end, false, error, null);
      const cause =
        error ?? new AdapterExitedError(`The adapter exited (${describeEnd(end)}).`, end.code, end.signal);
      this.#rejectQueued(() => new AdapterExitedError('The adapter is gone; the call was not sent.', end.code, end.signal, { cause }));
      return this.#ended(cause);
    }
    this.#attempt += 1;
    const delay = Math.min(restart.maxDelayMs, restart.initialDelayMs * restart.factor ** (this.#attempt - 1));
    this.#state = 'restarting';
    this.#emitExit(end, false, error, delay);
    this.#restartTimer = setTimeout(() => void this.#relaunch(), delay);
    if (!this.#referenced) this.#restartTimer.unref();
  }

  async #relaunch(): Promise<void> {
    if (this.#state !== 'restarting') return;
    this.#state = 'starting';
    let ready: ReadyInfo;
    try {
      ready = await this.#launch();
    } catch {
      return; // #processEnded has already scheduled the next attempt or given up
    }
    const pid = this.pid as number;
    this.#becomeRunning();
    this.emit('restart', { attempt: this.#attempt, ready, pid });
  }

  #emitExit(end: ProcessEnd, expected: boolean, error: Error | undefined, restartInMs: number | null): void {
    const info: ExitInfo = { code: end.code, signal: end.signal, expected, restartInMs };
    if (error) info.error = error;
    this.emit('exit', info);
  }
}

// Node.js has Symbol.asyncDispose from 18.18 and 20.4; older runtimes get no such method.
if (typeof Symbol.asyncDispose === 'symbol') {
  Object.defineProperty(MacAdapter.prototype, Symbol.asyncDispose, {
    value(this: MacAdapter): Promise<void> {
      return this.close();
    },
    writable: true,
    configurable: true,
  });
}

function describeEnd(end: ProcessEnd): string {
  if (end.error) return end.error.message;
  return end.signal ? `signal ${end.signal}` : `status ${String(end.code)}`;
}
