// Measures what a Node parent without the client trips over when it drives the adapter itself.
//
// Usage: node bench/pitfalls.mjs [--bin=DIR] [--repeats=N]
//
// Each finding is printed with its figures; nothing is asserted. DIR holds mac-adapter and
// scripted-adapter (build/release/bin unless given).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const option = (name, fallback) => {
  const found = process.argv.find((arg) => arg.startsWith(`--${name}=`));
  return found ? found.slice(name.length + 3) : fallback;
};
const bin = option('bin', fileURLToPath(new URL('../../../build/release/bin', import.meta.url)));
const adapterPath = join(bin, 'mac-adapter');
const scriptedPath = join(bin, 'scripted-adapter');
const repeats = Number(option('repeats', '20'));
const command = (id, name, args = {}) => JSON.stringify({ type: 'command', id, command: name, ...args }) + '\n';

/** Runs `executable`, writes `input`, ends its input; resolves with its output on 'close'. */
function converse(executable, input, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(executable, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let stdout = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => (stdout += chunk));
    child.on('error', reject);
    child.on('close', (code) => resolve({ stdout, code }));
    child.stdin.end(input);
  });
}

function section(title) {
  console.log(`\n== ${title}`);
}

// --- 1. A cut emoji ------------------------------------------------------------------
section('a lone surrogate (an emoji cut in half) in a command');
{
  const bundleId = '\u{1F600}'.slice(0, 1);
  const line = command('7', 'hide', { bundleId });
  const { stdout } = await converse(adapterPath, line);
  console.log(`JSON.stringify writes it as the escape ${line.slice(line.indexOf('\\u'), line.indexOf('\\u') + 6)}; isWellFormed() says ${bundleId.isWellFormed?.() ?? 'n/a'}`);
  console.log(`the adapter answers: ${stdout.split('\n')[1]}`);
  console.log('the id is empty: with several commands outstanding, nobody can tell whose answer it is');
}

// --- 2. Bytes against UTF-16 units ------------------------------------------------------
section('a line over 262,144 bytes that is far shorter in UTF-16 units');
{
  const bundleId = '\u20ac'.repeat(87_400);
  const line = command('8', 'hide', { bundleId });
  const { stdout } = await converse(adapterPath, line);
  console.log(`line.length ${line.length - 1} UTF-16 units, Buffer.byteLength ${Buffer.byteLength(line) - 1} bytes`);
  console.log(`the adapter answers: ${stdout.split('\n')[1]}`);
}

// --- 3. Writing to a dead child -------------------------------------------------------
section('writing to the standard input of an adapter that died, with no error listener');
{
  const script = `
    const { spawn } = require('node:child_process');
    const child = spawn(${JSON.stringify(adapterPath)}, [], { stdio: ['pipe', 'ignore', 'ignore'] });
    // Commands keep going out until the parent hears of the death ('exit' destroys stdin).
    const timer = setInterval(() => child.stdin.write('{"type":"command","id":"1","command":"ping"}\\n'), 1);
    child.on('exit', () => clearInterval(timer));
    setTimeout(() => child.kill('SIGKILL'), 100);
    setTimeout(() => console.log('the parent survived'), 1000);`;
  const parent = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  parent.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  parent.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const code = await new Promise((resolve) => parent.on('close', resolve));
  const error = output.split('\n').find((line) => /EPIPE|survived/.test(line)) ?? output.trim();
  console.log(`the parent ${code === 0 ? 'lived' : `died with status ${code}`}: ${error.trim()}`);
}

// --- 4. 'exit' before the last answers are read ----------------------------------------
section("answers not yet read when the child's 'exit' fires");
{
  let early = 0;
  let unread = 0;
  for (let run = 0; run < repeats; run++) {
    const child = spawn(adapterPath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    let read = 0;
    let readAtExit = -1;
    child.on('exit', () => (readAtExit = read));
    // 200 pings, then the end of input: the adapter answers them all and exits at once. The
    // parent reads lines with readline and does a little asynchronous work per answer.
    child.stdin.end(Array.from({ length: 200 }, (_, i) => command(`p${i}`, 'ping')).join(''));
    for await (const line of createInterface({ input: child.stdout })) {
      if (line.includes('"result"')) read += 1;
      await new Promise((resolve) => setImmediate(resolve));
    }
    await new Promise((resolve) => (child.exitCode === null ? child.on('close', resolve) : resolve()));
    if (readAtExit < read) {
      early += 1;
      unread += read - readAtExit;
    }
  }
  console.log(`${early} of ${repeats} runs: 'exit' came with answers still unread (${unread} answers in all, which a parent that fails its calls on 'exit' loses); every answer was there by 'close'`);
}

// --- 5. A torn last line ---------------------------------------------------------------
section('the last line of an adapter killed while it writes');
{
  let torn = 0;
  for (let run = 0; run < repeats; run++) {
    const child = spawn(scriptedPath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    let stdout = '';
    let killed = false;
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
      if (stdout.length === chunk.length) {
        child.stdin.write(Array.from({ length: 20 }, (_, i) => command(`l${i}`, 'listApps')).join(''));
      } else if (!killed && stdout.length > 100_000) {
        killed = true; // in the middle of the answers
        child.kill('SIGKILL');
      }
    });
    await new Promise((resolve) => child.on('close', resolve));
    if (stdout.length > 0 && !stdout.endsWith('\n')) torn += 1;
  }
  console.log(`${torn} of ${repeats} runs ended in an unterminated line, which JSON.parse may or may not refuse`);
}

// --- 6. A burst of large icons ---------------------------------------------------------
section('a burst of icons: they are drawn one after another');
{
  const home = mkdtempSync(join(tmpdir(), 'pitfalls-'));
  try {
    const resources = join(home, 'Applications', 'Big.app', 'Contents', 'Resources');
    mkdirSync(resources, { recursive: true });
    writeFileSync(
      join(home, 'Applications', 'Big.app', 'Contents', 'Info.plist'),
      '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.demo.big</string><key>CFBundleIconFile</key><string>big.png</string></dict></plist>\n',
    );
    writeFileSync(join(resources, 'big.png'), noisyPng(1024));
    const env = { HOME: home, PATH: process.env.PATH };
    for (const [count, size] of [
      [16, 64],
      [16, 1024],
    ]) {
      const input = Array.from({ length: count }, (_, i) => command(`i${i}`, 'appIcon', { bundleId: 'org.demo.big', size })).join('');
      const started = performance.now();
      const { stdout } = await timedAnswers(adapterPath, input, env);
      const seconds = (performance.now() - started) / 1000;
      const bytes = stdout.reduce((sum, line) => sum + line.length, 0);
      console.log(
        `${count} icons of ${size} px: last answer after ${(seconds * 1000).toFixed(0)} ms (${((seconds * 1000) / count).toFixed(1)} ms per icon, ${(bytes / count / 1024).toFixed(0)} KiB of Base64 each)`,
      );
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

/** Sends `input` once the adapter is ready and resolves when every line has its answer. */
function timedAnswers(executable, input, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(executable, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    const expected = input.split('\n').length - 1;
    const lines = [];
    let pending = '';
    child.on('error', reject);
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      const parts = (pending + chunk).split('\n');
      pending = parts.pop();
      for (const line of parts) {
        if (line.includes('"type":"ready"')) child.stdin.write(input);
        else lines.push(line);
      }
      if (lines.length === expected) {
        child.stdin.end();
        resolve({ stdout: lines });
      }
    });
  });
}

/** A PNG of random pixels: the hardest kind of image to scale and compress. */
function noisyPng(size) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const pixels = Buffer.alloc(size * (size * 4 + 1));
  let seed = 12345;
  for (let i = 0; i < pixels.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    pixels[i] = i % (size * 4 + 1) === 0 ? 0 : seed >>> 24;
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
