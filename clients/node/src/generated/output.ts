// Wire types generated from protocol/output.schema.json by scripts/generate-types.mjs; do not edit.

/**
 * One line that the adapter writes to its standard output in adapter mode: the ready message (always first, once), a frontmost event, or the result of one input line. Lines are compact JSON with sorted keys, one message per line.
 */
export type Message = ReadyMessage | FrontmostMessage | SuccessResult | FailureResult;
export type ResultType = 'result';
/**
 * The value of a success; which shape depends on the command.
 */
export type ResultValue =
  | PingValue
  | FrontmostMessage
  | ListAppsValue
  | MachineIdValue
  | HideValue
  | AppIconValue
  | OpenSettingsValue
  | null;
export type FailureCode =
  | 'line_too_long'
  | 'invalid_json'
  | 'invalid_command'
  | 'unknown_command'
  | 'invalid_arguments'
  | 'machine_id_unavailable'
  | 'command_failed';

/**
 * Announces the adapter; the first line of every session.
 */
export interface ReadyMessage {
  type: 'ready';
  /**
   * The protocol version.
   */
  protocol: 1;
  os: 'macos';
  /**
   * The running system's version: major, minor and patch in decimal, the patch always written.
   */
  osVersion: string;
}
/**
 * The application in front. Written as an event (no id) at start and on every activation, and the value of the frontmost command.
 */
export interface FrontmostMessage {
  type: 'frontmost';
  /**
   * The application's bundle identifier; null when it has none.
   */
  bundleId: string | null;
  /**
   * The application's localized name; null when it has none.
   */
  name: string | null;
  /**
   * The application's process id.
   */
  pid: number;
  /**
   * When the record was made, in milliseconds since 1970-01-01 00:00:00 UTC.
   */
  atMs: number;
}
/**
 * A command that succeeded.
 */
export interface SuccessResult {
  type: ResultType;
  /**
   * The command's id, exactly as received.
   */
  id: string;
  ok: true;
  value: ResultValue;
}
export interface PingValue {
  pong: true;
}
export interface ListAppsValue {
  apps: InstalledApp[];
}
/**
 * One installed application.
 */
export interface InstalledApp {
  bundleId: string;
  /**
   * The display name, trimmed; the bundle identifier when the bundle names none.
   */
  name: string;
  /**
   * The bundle's absolute path.
   */
  path: string;
  /**
   * Whether the application counts as a web browser.
   */
  isBrowser: boolean;
}
export interface MachineIdValue {
  machineId: string;
}
export interface HideValue {
  /**
   * Whether every running instance ended up hidden.
   */
  hidden: boolean;
  /**
   * Whether any instance was running.
   */
  running: boolean;
}
export interface AppIconValue {
  /**
   * A square PNG image of the requested size.
   */
  pngBase64: string;
}
export interface OpenSettingsValue {
  opened: boolean;
}
/**
 * A line that was too long or not a usable command, or a command that failed.
 */
export interface FailureResult {
  type: ResultType;
  /**
   * The command's id; the empty string when the line's id could not be read (line_too_long, invalid_json and the first checks of invalid_command).
   */
  id: string;
  ok: false;
  error: Failure;
}
/**
 * Why a line failed: a stable code to act on and one English sentence for people.
 */
export interface Failure {
  code: FailureCode;
  message: string;
}
