// Pings through the client beside the same loop written directly on the child process.
//
// Usage: node bench/ping.mjs [--adapter=PATH] [--pings=N] [--runs=N]
//
// Both loops keep 64 pings outstanding and time each ping from its sending to its answer. The
// runs alternate between the two, each on a fresh adapter process, so that a noisy neighbour
// slows both alike; the figures quoted are the medians of the runs. Nothing is asserted: the
// targets are printed beside the figures.
import { spawn } from 'node:child_process';
import { PerformanceObserver } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { MacAdapter } from 'mac-adapter';

const option = (name, fallback) => {
  const found = process.argv.find((arg) => arg.startsWith(`--${name}=`));
  return found ? found.slice(name.length + 3) : fallback;
};
const adapterPath = option('adapter', fileURLToPath(new URL('../../../build/release/bin/mac-adapter', import.meta.url)));
const pings = Number(option('pings', '200000'));
const runs = Number(option('runs', '9'));
const outstanding = 64;

/** Pings through MacAdapter: 64 loops, each awaiting its ping before sending the next. */
async function throughClient() {
  const adapter = await MacAdapter.start({ executablePath: adapterPath });
  const rtt = new Float64Array(pings);
  let next = 0;
  const cpu = process.cpuUsage();
  const started = performance.now();
  await Promise.all(
    Array.from({ length: outstanding }, async () => {
      while (next < pings) {
        const index = next++;
        const sent = performance.now();
        await adapter.ping();
        rtt[index] = performance.now() - sent;
      }
    }),
  );
  const ended = performance.now();
  const seconds = (ended - started) / 1000;
  const { user, system } = process.cpuUsage(cpu);
  await adapter.close();
  return { seconds, rtt, cpuMicros: user + system, from: started, to: ended };
}

/**
 * The same loop by hand: write pings, split the output into lines, parse each answer and match
 * it by id, and send one new ping per answer, in one write per chunk read.
 */
function direct() {
  return new Promise((resolve, reject) => {
    const child = spawn(adapterPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const rtt = new Float64Array(pings);
    const sentAt = new Map();
    let sent = 0;
    let answered = 0;
    let started = 0;
    let cpu;
    let pending = '';
    const ping = () => {
      const id = String(++sent);
      sentAt.set(id, performance.now());
      return `{"type":"command","id":"${id}","command":"ping"}\n`;
    };
    child.on('error', reject);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      const lines = (pending + chunk).split('\n');
      pending = lines.pop();
      let out = '';
      for (const line of lines) {
        const message = JSON.parse(line);
        if (message.type === 'ready') {
          started = performance.now();
          cpu = process.cpuUsage();
          for (let i = 0; i < outstanding; i++) out += ping();
          continue;
        }
        if (message.type !== 'result' || !message.ok) continue;
        const now = performance.now();
        rtt[answered++] = now - sentAt.get(message.id);
        sentAt.delete(message.id);
        if (sent < pings) out += ping();
      }
      if (out) child.stdin.write(out);
      if (answered === pings) {
        const ended = performance.now();
        const seconds = (ended - started) / 1000;
        const { user, system } = process.cpuUsage(cpu);
        child.stdin.end();
        child.on('close', () => resolve({ seconds, rtt, cpuMicros: user + system, from: started, to: ended }));
      }
    });
  });
}

// Garbage collections, which stop every ping in flight: the client's tail follows their count.
const collections = [];
new PerformanceObserver((list) => collections.push(...list.getEntries())).observe({ entryTypes: ['gc'] });
/** The collections from `from` to `to` (performance.now()): how many, and their pauses in total. */
async function collectionsBetween(from, to) {
  await new Promise((resolve) => setImmediate(resolve)); // the observer's entries arrive later
  const during = collections.filter((entry) => entry.startTime >= from && entry.startTime <= to);
  return { gcs: during.length, gcMs: during.reduce((sum, entry) => sum + entry.duration, 0) };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function figures({ seconds, rtt, cpuMicros, from, to }) {
  const sorted = Float64Array.from(rtt).sort();
  const { gcs, gcMs } = await collectionsBetween(from, to);
  return { rate: pings / seconds, p50: percentile(sorted, 50), p99: percentile(sorted, 99), cpu: cpuMicros / pings, gcs, gcMs };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const format = ({ rate, p50, p99, cpu, gcs, gcMs }) =>
  `${Math.round(rate).toString().padStart(7)} pings/s   p50 ${p50.toFixed(3).padStart(7)} ms   p99 ${p99.toFixed(3).padStart(7)} ms   parent CPU ${cpu.toFixed(2)} µs/ping   ${gcs} GCs ${gcMs.toFixed(1)} ms`;

console.log(`ping through the Node client vs directly on the child: ${pings} pings, ${outstanding} outstanding, ${runs} runs each`);
console.log(`adapter: ${adapterPath}; node ${process.version}`);
await direct(); // warm both paths up before anything is counted
await throughClient();
const results = { direct: [], client: [] };
for (let run = 1; run <= runs; run++) {
  for (const [name, loop] of run % 2 ? [['direct', direct], ['client', throughClient]] : [['client', throughClient], ['direct', direct]]) {
    const result = await figures(await loop());
    results[name].push(result);
    console.log(`  run ${run} ${name.padEnd(6)} ${format(result)}`);
  }
}
const medians = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [
    name,
    Object.fromEntries(['rate', 'p50', 'p99', 'cpu', 'gcs', 'gcMs'].map((key) => [key, median(list.map((r) => r[key]))])),
  ]),
);
console.log(`median direct ${format(medians.direct)}`);
console.log(`median client ${format(medians.client)}`);
const addedP50 = (medians.client.p50 / medians.direct.p50 - 1) * 100;
const keptRate = (medians.client.rate / medians.direct.rate) * 100;
// Ratios of the two loops' figures within each pair of runs, then their median: a neighbour's
// burst slows both loops of a pair alike.
const pairRatio = (key) => median(results.client.map((client, i) => client[key] / results.direct[i][key]));
console.log(`client adds ${addedP50.toFixed(1)} % to p50 (target under 20 %) and keeps ${keptRate.toFixed(1)} % of the throughput (target at least 90 %)`);
console.log(
  `per pair of runs, median ratios client/direct: throughput ${pairRatio('rate').toFixed(2)} (target at least 0.90), ` +
    `p99 ${pairRatio('p99').toFixed(2)} (target at most 1.5)`,
);
