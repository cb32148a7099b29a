// Cuts decoded text from a stream into lines at line feeds, keeping the unfinished tail.

/** Collects chunks of text and hands back the complete lines they finish. */
export class LineSplitter {
  // The unfinished line, kept in pieces so that a long line arriving in many chunks is joined
  // once rather than copied and searched again with every chunk.
  #pending: string[] = [];

  /** The complete lines that `chunk` finishes, without their line feeds; empty lines are left out. */
  push(chunk: string): string[] {
    let end = chunk.indexOf('\n');
    if (end < 0) {
      if (chunk.length > 0) this.#pending.push(chunk);
      return [];
    }
    const lines: string[] = [];
    let first = chunk.slice(0, end);
    if (this.#pending.length > 0) {
      this.#pending.push(first);
      first = this.#pending.join('');
      this.#pending = [];
    }
    if (first.length > 0) lines.push(first);
    let start = end + 1;
    while ((end = chunk.indexOf('\n', start)) >= 0) {
      if (end > start) lines.push(chunk.slice(start, end));
      start = end + 1;
    }
    if (start < chunk.length) this.#pending.push(chunk.slice(start));
    return lines;
  }

  /** The text after the last line feed, which no line feed ended; clears it. */
  takeRest(): string {
    const rest = this.#pending.join('');
    this.#pending = [];
    return rest;
  }
}
