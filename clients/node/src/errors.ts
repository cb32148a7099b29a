// The errors the package raises: one base class, one stable `code` per class.
import type { FailureCode } from './generated/output.js';

/** Every `code` an error of this package carries. */
export type MacAdapterErrorCode =
  | 'ADAPTER_FAILURE'
  | 'ADAPTER_TIMEOUT'
  | 'ABORT_ERR'
  | 'ADAPTER_EXITED'
  | 'ADAPTER_STUCK'
  | 'ADAPTER_CLOSED'
  | 'ADAPTER_NOT_FOUND'
  | 'ADAPTER_SPAWN_FAILED'
  | 'ADAPTER_PROTOCOL'
  | 'ADAPTER_USAGE'
  | 'INVALID_REQUEST'
  | 'EXCHANGE_USAGE';

/** The base of every error this package raises; `code` tells them apart. */
export abstract class MacAdapterError extends Error {
  abstract readonly code: MacAdapterErrorCode;
}

/** The adapter answered a command with a failure; `reason` is the wire's failure code. */
export class AdapterError extends MacAdapterError {
  override readonly name = 'AdapterError';
  readonly code = 'ADAPTER_FAILURE';
  /** The adapter's failure code, e.g. "invalid_arguments". */
  readonly reason: FailureCode;
  /** The name of the command that failed. */
  readonly command: string;

  constructor(reason: FailureCode, message: string, command: string) {
    super(message);
    this.reason = reason;
    this.command = command;
  }
}

/**
 * A time limit ran out: a call's (a late answer is then ignored), the start's (no ready line
 * in time) or an exchange's. `operation` names it: the command, "start" or "exchange".
 */
export class AdapterTimeoutError extends MacAdapterError {
  override readonly name = 'AdapterTimeoutError';
  readonly code = 'ADAPTER_TIMEOUT';
  readonly operation: string;
  readonly timeoutMs: number;

  constructor(operation: string, timeoutMs: number, message?: string) {
    super(message ?? `The adapter did not answer ${operation} within ${timeoutMs} ms.`);
    this.operation = operation;
    this.timeoutMs = timeoutMs;
  }
}

/** The call's AbortSignal fired; `cause` holds the signal's reason. Same name and code as Node's. */
export class AbortError extends MacAdapterError {
  override readonly name = 'AbortError';
  readonly code = 'ABORT_ERR';

  constructor(message = 'The operation was aborted.', options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** The adapter process ended while the call was waiting for its answer, or before it was ready. */
export class AdapterExitedError extends MacAdapterError {
  override readonly name: string = 'AdapterExitedError';
  readonly code: 'ADAPTER_EXITED' | 'ADAPTER_STUCK' = 'ADAPTER_EXITED';
  /** The exit status, or null when a signal ended the process. */
  readonly exitCode: number | null;
  /** The signal that ended the process, or null. */
  readonly signal: NodeJS.Signals | null;

  constructor(message: string, exitCode: number | null, signal: NodeJS.Signals | null, options?: { cause?: unknown }) {
    super(message, options);
    this.exitCode = exitCode;
    this.signal = signal;
  }
}

/**
 * The adapter stopped answering, even a ping, and was killed to be replaced: the calls it
 * still owed reject with this. An AdapterExitedError too.
 */
export class AdapterStuckError extends AdapterExitedError {
  override readonly name = 'AdapterStuckError';
  override readonly code = 'ADAPTER_STUCK';
}

/** The adapter was closed, killed, or is gone for good before the call could be answered. */
export class AdapterClosedError extends MacAdapterError {
  override readonly name = 'AdapterClosedError';
  readonly code = 'ADAPTER_CLOSED';

  constructor(message = 'The adapter is closed.', options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** No executable was given and none lies in the package for this platform; `path` is where it was looked for. */
export class ExecutableNotFoundError extends MacAdapterError {
  override readonly name = 'ExecutableNotFoundError';
  readonly code = 'ADAPTER_NOT_FOUND';
  readonly path: string;

  constructor(path: string, message: string) {
    super(message);
    this.path = path;
  }
}

/** The executable could not be started; `cause` is the system's error (e.g. ENOENT, EACCES). */
export class AdapterSpawnError extends MacAdapterError {
  override readonly name = 'AdapterSpawnError';
  readonly code = 'ADAPTER_SPAWN_FAILED';
  readonly path: string;

  constructor(path: string, cause: Error) {
    super(`Could not start the adapter at ${path}: ${cause.message}`, { cause });
    this.path = path;
  }
}

/**
 * The process broke the protocol: its first line was not the ready message, it speaks another
 * protocol version, or it answered with a value of another shape.
 */
export class ProtocolError extends MacAdapterError {
  override readonly name = 'ProtocolError';
  readonly code = 'ADAPTER_PROTOCOL';

  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** The package was used in a way it does not allow: a call before start(), start() twice, a wrong argument. */
export class UsageError extends MacAdapterError {
  override readonly name = 'UsageError';
  readonly code = 'ADAPTER_USAGE';
}

/** Why the client refused to send a request. */
export type InvalidRequestReason = 'lone_surrogate' | 'line_too_long' | 'not_finite';

/**
 * The client refused a request without sending it, because the adapter could not read it or
 * could not tell whose answer its refusal is.
 */
export class InvalidRequestError extends MacAdapterError {
  override readonly name = 'InvalidRequestError';
  readonly code = 'INVALID_REQUEST';
  readonly reason: InvalidRequestReason;

  constructor(reason: InvalidRequestReason, message: string) {
    super(message);
    this.reason = reason;
  }
}

/** Exchange mode refused its command line; `message` is the adapter's standard-error text. */
export class ExchangeUsageError extends MacAdapterError {
  override readonly name = 'ExchangeUsageError';
  readonly code = 'EXCHANGE_USAGE';
  readonly exitCode: number;

  constructor(message: string, exitCode: number) {
    super(message);
    this.exitCode = exitCode;
  }
}
