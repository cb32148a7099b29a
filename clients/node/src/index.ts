// The package's public surface: the client, its errors, exchange mode and the wire types.
export { MacAdapter } from './adapter.js';
export type {
  AppIconOptions,
  CallOptions,
  CloseOptions,
  LivenessOptions,
  MacAdapterEvents,
  MacAdapterOptions,
  MacAdapterState,
  RestartOptions,
  UnexpectedLineReason,
} from './adapter.js';
export type { LineDirection } from './adapter-process.js';
export {
  AbortError,
  AdapterClosedError,
  AdapterError,
  AdapterExitedError,
  AdapterSpawnError,
  AdapterStuckError,
  AdapterTimeoutError,
  ExchangeUsageError,
  ExecutableNotFoundError,
  InvalidRequestError,
  MacAdapterError,
  ProtocolError,
  UsageError,
} from './errors.js';
export type { InvalidRequestReason, MacAdapterErrorCode } from './errors.js';
export { executablePath } from './executable-path.js';
export { exchange, EXCHANGE_USAGE_STATUS } from './exchange.js';
export type { ExchangeOptions } from './exchange.js';
export { MAX_LINE_BYTES, isWellFormed } from './request-line.js';
export type {
  ExchangeResult,
  ExitInfo,
  FailureCode,
  FrontmostApp,
  HideOutcome,
  InstalledApp,
  ReadyInfo,
  RestartInfo,
  SettingsPane,
} from './types.js';
export type * as Wire from './wire.js';
