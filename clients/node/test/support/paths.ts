// Where the tests find the package, the built executables and the protocol's schemas.
import { fileURLToPath } from 'node:url';

/** clients/node/, from build-test/test/support/ where this file runs. */
export const packageRoot = fileURLToPath(new URL('../../../', import.meta.url));
export const repoRoot = fileURLToPath(new URL('../../../../../', import.meta.url));

const bin = process.env.MAC_ADAPTER_BIN_DIR ?? `${repoRoot}build/release/bin`;
/** The adapter that `make` builds. */
export const adapterPath = `${bin}/mac-adapter`;
/** The test-only adapter whose commands take the time their arguments ask for. */
export const scriptedAdapterPath = `${bin}/scripted-adapter`;
/** A Node program that misbehaves as FAKE_ADAPTER_MODE says. */
export const fakeAdapterPath = `${packageRoot}test/fixtures/fake-adapter.mjs`;

export const inputSchemaPath = `${repoRoot}protocol/input.schema.json`;
export const outputSchemaPath = `${repoRoot}protocol/output.schema.json`;
