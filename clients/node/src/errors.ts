// The errors that the client's calls reject with.
import type { FailureCode } from './generated/output.js';

/** The adapter answered a command with a failure; `code` is the wire's failure code. */
export class AdapterError extends Error {
  override readonly name = 'AdapterError';
  /** The adapter's failure code, e.g. "invalid_arguments". */
  readonly code: FailureCode;
  /** The name of the command that failed. */
  readonly command: string;

  constructor(code: FailureCode, message: string, command: string) {
    super(message);
    this.code = code;
    this.command = command;
  }
}

/** No answer arrived within the call's time limit. A late answer is ignored. */
export class AdapterTimeoutError extends Error {
  override readonly name = 'AdapterTimeoutError';
  readonly code = 'ADAPTER_TIMEOUT';
  readonly command: string;
  readonly timeoutMs: number;

  constructor(command: string, timeoutMs: number) {
    super(`The adapter did not answer ${command} within ${timeoutMs} ms.`);
    this.command = command;
    this.timeoutMs = timeoutMs;
  }
}

/** The call's AbortSignal fired; `cause` holds the signal's reason. Same name and code as Node's. */
export class AbortError extends Error {
  override readonly name = 'AbortError';
  readonly code = 'ABORT_ERR';

  constructor(message = 'The operation was aborted.', options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** The adapter process ended while the call was waiting for its answer. */
export class AdapterExitedError extends Error {
  override readonly name = 'AdapterExitedError';
  readonly code = 'ADAPTER_EXITED';
  /** The exit status, or null when a signal ended the process or it never ran. */
  readonly exitCode: number | null;
  /** The signal that ended the process, or null. */
  readonly signal: NodeJS.Signals | null;

  constructor(message: string, exitCode: number | null, signal: NodeJS.Signals | null, options?: { cause?: unknown }) {
    super(message, options);
    this.exitCode = exitCode;
    this.signal = signal;
  }
}

/** The adapter was closed (or is closing) before the call could be answered. */
export class AdapterClosedError extends Error {
  override readonly name = 'AdapterClosedError';
  readonly code = 'ADAPTER_CLOSED';

  constructor(message = 'The adapter is closed.', options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** Why the client refused to send a request. */
export type InvalidRequestReason = 'lone_surrogate' | 'line_too_long' | 'not_finite';

/**
 * The client refused a request without sending it, because the adapter could not read it or
 * could not tell whose answer its refusal is.
 */
export class InvalidRequestError extends Error {
  override readonly name = 'InvalidRequestError';
  readonly code = 'INVALID_REQUEST';
  readonly reason: InvalidRequestReason;

  constructor(reason: InvalidRequestReason, message: string) {
    super(message);
    this.reason = reason;
  }
}

/** Exchange mode refused its command line; `message` is the adapter's standard-error text. */
export class ExchangeUsageError extends Error {
  override readonly name = 'ExchangeUsageError';
  readonly code = 'EXCHANGE_USAGE';
  readonly exitCode: number;

  constructor(message: string, exitCode: number) {
    super(message);
    this.exitCode = exitCode;
  }
}
