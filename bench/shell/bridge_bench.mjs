// The bridge against its peer, in the real program under Xvfb (driven as the system tests drive it):
// page -> host argument and host -> page event at 1 MB and 10 MB, median of 10; start-up to the
// first paint of main; peak memory of the program and its WebKit processes.
// Usage: node bridge_bench.mjs <peer binary>   (BRIVEL_BIN: the program)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { startBrivel } from '../../tests/system/harness.js';

const peerBin = process.argv[2];
const sizes = [1_000_000, 10_000_000];
const runs = 10;
const starts = Number(process.env.BRIVEL_BENCH_STARTS || 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const measure = `
  const [size, runs, done] = arguments;
  (async () => {
    const text = 'abcdefghijklmnopqrstuvwxyz'.repeat(Math.ceil(size / 26)).slice(0, size);
    const invoke = window.__BRIVEL_INTERNALS__.invoke;
    let arrived = () => {};
    const unlisten = await window.__BRIVEL__.event.listen('bench-event', (e) => arrived(e.payload.length));
    // Interleaved: the argument alone (an event nobody listens to), then the same call whose event
    // comes back to a listener; the difference is the host -> page delivery.
    const argument = [];
    const delivery = [];
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      await invoke('plugin:event|emit', { event: 'bench-nobody', payload: text });
      const arg = performance.now() - t;
      const got = new Promise((r) => { arrived = r; });
      t = performance.now();
      const call = invoke('plugin:event|emit', { event: 'bench-event', payload: text });
      if ((await got) !== size) throw new Error('payload cut');
      const roundTrip = performance.now() - t;
      await call;
      argument.push(arg);
      delivery.push(roundTrip - arg);
    }
    await unlisten();
    done({ argument, delivery });
  })().catch((e) => done({ error: String(e) }));
`;

const firstPaintScript = `
  const entries = performance.getEntriesByType('paint');
  const e = entries.find((p) => p.name === 'first-paint') || entries.find((p) => p.name === 'first-contentful-paint');
  return e ? performance.timeOrigin + e.startTime : null;
`;

function descendants(pid) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  for (const d of all) {
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parent) if (p === out[i]) out.push(c);
  return out;
}

function peakMemoryKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
      if (m) total += Number(m[1]);
    } catch { /* gone */ }
  }
  return total;
}

const firstPaints = [];
let results;
let memory = 0;
for (let i = 0; i < starts; i++) {
  const app = await startBrivel();
  try {
    const painted = await app.exec(firstPaintScript);
    if (painted) firstPaints.push(painted - app.startedAt);
    if (i === 0) {
      await app.driver.manage().setTimeouts({ script: 600000 });
      results = {};
      for (const size of sizes) {
        const r = await app.execAsync(measure, size, runs);
        if (r.error) throw new Error(r.error);
        results[size] = r;
      }
      memory = peakMemoryKiB(app.pid);
    }
  } finally {
    await app.stop();
  }
}

const peer = {};
for (const line of execFileSync(peerBin, sizes.map(String), {
  env: { ...process.env, DISPLAY: process.env.BRIVEL_BENCH_DISPLAY },
}).toString().split('\n').filter(Boolean)) {
  const { size, median_ms: ms } = JSON.parse(line);
  peer[size] = ms;
}

const peerStartups = [];
for (let i = 0; i < starts; i++) {
  const line = execFileSync(peerBin, ['--startup', String(Date.now())], {
    env: { ...process.env, DISPLAY: process.env.BRIVEL_BENCH_DISPLAY },
  }).toString();
  peerStartups.push(JSON.parse(line).startup_ms);
}

let met = true;
const fmt = (x) => x.toFixed(1).padStart(7);
console.log('size        page->host ms  host->page ms  peer evaluate_javascript ms  ratio p->h  ratio h->p');
for (const size of sizes) {
  const arg = median(results[size].argument);
  const event = Math.max(0, median(results[size].delivery));
  const ra = arg / peer[size];
  const re = event / peer[size];
  if (ra > 1.5 || re > 1.5) met = false;
  console.log(`${String(size / 1e6).padStart(3)} MB     ${fmt(arg)}        ${fmt(event)}        ${fmt(peer[size])}                   ${ra.toFixed(2)}        ${re.toFixed(2)}`);
}
const paint = firstPaints.length ? median(firstPaints) : null;
if (paint === null || paint >= 400) met = false;
console.log(`start-up to first paint of main: median ${paint === null ? 'not reported' : paint.toFixed(0) + ' ms'} over ${firstPaints.length} starts (${firstPaints.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`for scale, a bare web view's start-up to its first finished load: median ${median(peerStartups).toFixed(0)} ms`);
console.log(`peak memory, program and its WebKit processes (sum of VmHWM): ${(memory / 1024).toFixed(0)} MiB`);
console.log('host->page: a page->host->page event less the page->host argument alone, run by run.');
console.log(`targets (<= 1.5 x the peer both ways; first paint < 400 ms median): ${met ? 'met' : 'NOT met'}`);
