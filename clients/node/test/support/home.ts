// Temporary home directories with application bundles in ~/Applications, and PNG images for them.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An opaque RGBA PNG of `size` pixels a side, filled with `rgb`. */
export function solidPng(size: number, rgb: [number, number, number]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(size).fill([...rgb, 255]).flat())]);
  const pixels = Buffer.concat(Array(size).fill(row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Width and height from a PNG's header. */
export function pngSize(png: Buffer): { width: number; height: number } {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

export interface BundleLayout {
  /** The folder name without ".app". */
  folder: string;
  bundleId: string;
  name?: string;
  /** A PNG for Contents/Resources, named in CFBundleIconFile. */
  icon?: Buffer;
  /** Declares https links and HTML documents, as a browser does. */
  browser?: boolean;
}

const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function infoPlist(bundle: BundleLayout): string {
  const entries = [`<key>CFBundleIdentifier</key><string>${escapeXml(bundle.bundleId)}</string>`];
  if (bundle.name) entries.push(`<key>CFBundleName</key><string>${escapeXml(bundle.name)}</string>`);
  if (bundle.icon) entries.push('<key>CFBundleIconFile</key><string>icon.png</string>');
  if (bundle.browser) {
    entries.push(
      '<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>https</string></array></dict></array>',
      '<key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key><array><string>public.html</string></array></dict></array>',
    );
  }
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
    '<plist version="1.0">',
    '<dict>',
    ...entries,
    '</dict>',
    '</plist>',
    '',
  ].join('\n');
}

/** A fresh home directory holding `bundles` in Applications/; `remove()` deletes it. */
export function makeHome(bundles: BundleLayout[]): { home: string; remove(): void } {
  const home = mkdtempSync(join(tmpdir(), 'mac-adapter-node-'));
  for (const bundle of bundles) {
    const contents = join(home, 'Applications', `${bundle.folder}.app`, 'Contents');
    mkdirSync(join(contents, 'Resources'), { recursive: true });
    writeFileSync(join(contents, 'Info.plist'), infoPlist(bundle));
    if (bundle.icon) writeFileSync(join(contents, 'Resources', 'icon.png'), bundle.icon);
  }
  return { home, remove: () => rmSync(home, { recursive: true, force: true }) };
}

/** An environment for the adapter: `home` as HOME, no display, nothing else of the parent's. */
export function adapterEnv(home: string): NodeJS.ProcessEnv {
  return { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin' };
}

/**
 * Starts a long sleep whose executable lies in `<home>/Applications/<folder>.app/Contents/MacOS`,
 * which makes it a running instance of that application.
 */
export function runFromBundle(home: string, folder: string): ChildProcess {
  const macos = join(home, 'Applications', `${folder}.app`, 'Contents', 'MacOS');
  mkdirSync(macos, { recursive: true });
  const executable = join(macos, folder);
  copyFileSync('/bin/sleep', executable);
  return spawn(executable, ['600'], { stdio: 'ignore' });
}
