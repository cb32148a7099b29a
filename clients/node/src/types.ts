// The records the client hands to callers, derived from the generated wire types.
import type { FrontmostMessage, HideValue, ReadyMessage } from './generated/output.js';

export type { InstalledApp, FailureCode } from './generated/output.js';
export type { SettingsPane } from './generated/input.js';

/** What the adapter announced when it started. */
export type ReadyInfo = Omit<ReadyMessage, 'type'>;

/** The application in front, as the frontmost command and the frontmost event give it. */
export type FrontmostApp = Omit<FrontmostMessage, 'type'>;

/** Whether hiding worked: every running instance ended up hidden, and whether any was running. */
export type HideOutcome = HideValue;

/** How one process of the adapter ended. */
export interface ExitInfo {
  /** The exit status, or null when a signal ended it or it never ran. */
  code: number | null;
  /** The signal that ended it, or null. */
  signal: NodeJS.Signals | null;
  /** True when close() ended it; false when it died or could not be started. */
  expected: boolean;
  /** Why it could not be started or did not become ready, when that is what happened. */
  error?: Error;
  /** In how many milliseconds a replacement starts, or null when none will. */
  restartInMs: number | null;
}

/** A replacement process that is ready. */
export interface RestartInfo {
  /** Which attempt since the last process that stayed up (1 for the first). */
  attempt: number;
  ready: ReadyInfo;
  pid: number;
}

/** What one exchange did: swapped both directories, or refused with the adapter's reason word. */
export type ExchangeResult = { outcome: 'exchanged' } | { outcome: 'refused'; reason: string };
