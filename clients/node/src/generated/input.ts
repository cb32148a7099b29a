// Wire types generated from protocol/input.schema.json by scripts/generate-types.mjs; do not edit.

/**
 * One line that a parent writes to the adapter's standard input: a JSON object with type "command", a non-empty string id that the answer carries back, the command's name and its arguments as further keys. The line, without its line feed, may be at most 262144 bytes of UTF-8 (a JSON Schema cannot count bytes), and its strings must be well-formed Unicode (no lone surrogates, escaped or not).
 */
export type Command =
  | PingCommand
  | FrontmostCommand
  | ListAppsCommand
  | MachineIdCommand
  | HideCommand
  | AppIconCommand
  | OpenSettingsCommand;
/**
 * The message type of every command line.
 */
export type CommandType = 'command';
/**
 * A pane of System Settings that the adapter can open.
 */
export type SettingsPane = 'loginItems' | 'notifications';

/**
 * Checks that the adapter is alive; answered with {"pong": true}.
 */
export interface PingCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'ping';
}
/**
 * Asks which application is in front; answered with the frontmost record, or null.
 */
export interface FrontmostCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'frontmost';
}
/**
 * Lists the installed applications.
 */
export interface ListAppsCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'listApps';
}
/**
 * Reads the machine's hardware identifier.
 */
export interface MachineIdCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'machineId';
}
/**
 * Hides every running instance of an application.
 */
export interface HideCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'hide';
  /**
   * An application's bundle identifier, passed on exactly as given.
   */
  bundleId: string;
}
/**
 * Fetches an application's icon as a square PNG of size pixels, Base64-encoded; answered with null when no application has the bundle identifier.
 */
export interface AppIconCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'appIcon';
  /**
   * An application's bundle identifier, passed on exactly as given.
   */
  bundleId: string;
  /**
   * Edge length in pixels; 64 when absent or null.
   */
  size?: number | null;
}
/**
 * Opens a pane of System Settings.
 */
export interface OpenSettingsCommand {
  type: CommandType;
  /**
   * Chosen by the parent; the answer carries it back unchanged. Unique among the commands that are still unanswered, so that answers can be matched.
   */
  id: string;
  command: 'openSettings';
  pane: SettingsPane;
}
