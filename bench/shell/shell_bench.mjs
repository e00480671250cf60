// The shell against a bare WebKitGTK view (bench/shell/peer.cpp), side by side in one run:
//  - start-up to the first paint of main, with a breakdown of where the time goes (the program's
//    start-up trace, BRIVEL_STARTUP_TRACE, and the WebKit processes' own start times);
//  - the same with the web-font service refused, black-holed and slow (a loopback stand-in, and the
//    program built to use it: BRIVEL_FONTS_BIN);
//  - idle memory, summed PSS over all processes, at the sign-in screen and after five saves;
//  - the bridge: page -> host argument and host -> page event at 1 MB and 10 MB, median of 10.
// Usage: node shell_bench.mjs <peer binary>   (BRIVEL_BIN: the program)
// The last line is "shell targets met" or "shell targets missed: ..." with each miss.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrivel, sleep, waitFor } from '../../tests/system/harness.js';
import { startFontService } from './font_service.mjs';

const peerBin = process.argv[2];
const brivelBin = process.env.BRIVEL_BIN;
const fontsBin = process.env.BRIVEL_FONTS_BIN;
const fontPort = Number(process.env.BRIVEL_BENCH_FONT_PORT || 54329);
// Start-up times on a shared machine scatter by a tenth or more from one start to the next: medians
// of fewer starts than this flip a target either way.
const starts = Number(process.env.BRIVEL_BENCH_STARTS || 15);
const sizes = [1_000_000, 10_000_000];
const runs = 10;
const idleMs = 8000;
const target = { startup: 1.15, memory: 1.3, bridge: 1.3 };

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const misses = [];
const ratio = (name, ours, peer, limit, unit) => {
  const r = ours / peer;
  if (!(r <= limit))
    misses.push(
      `${name} ${r.toFixed(2)} x (${ours.toFixed(unit === 'MiB' ? 0 : 1)} ${unit} against ${peer.toFixed(unit === 'MiB' ? 0 : 1)})`,
    );
  return r;
};

// ---- processes ----

function childrenOf() {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  return parent;
}

function tree(pid) {
  const parent = childrenOf();
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parent) if (p === out[i]) out.push(c);
  return out;
}

const comm = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
};

// When a process started, on the wall clock (10 ms steps: the kernel counts clock ticks).
function startedAt(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - ticks / 100) * 1000;
}

// Summed PSS (proportional set size: a shared page counts once over all its sharers), in KiB.
function pss(pid) {
  const parts = [];
  for (const p of tree(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) parts.push({ name: comm(p), kib: Number(m[1]) });
    } catch {
      /* gone */
    }
  }
  return { total: parts.reduce((a, b) => a + b.kib, 0), parts };
}

// WebKit's network and web processes of a program, by when they started.
function helperStarts(pid, spawned) {
  const counts = {};
  return tree(pid)
    .slice(1)
    .map((p) => ({ name: comm(p), at: startedAt(p) - spawned }))
    .filter((p) => /^WebKit(Web|Network)/.test(p.name))
    .sort((a, b) => a.at - b.at)
    .map((p) => {
      const kind = p.name.startsWith('WebKitWeb') ? 'web process' : 'network process';
      counts[kind] = (counts[kind] || 0) + 1;
      return { what: `${kind}${counts[kind] > 1 ? ' ' + counts[kind] : ''} started`, ms: p.at };
    });
}

function launch(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child,
    pid: child.pid,
    output: () => out,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// ---- a desktop of our own: Xvfb, openbox, trayer ----

async function startDesktop(dir) {
  const log = fs.openSync(path.join(dir, 'desktop.log'), 'a');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', log, log, 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended at start')));
  });
  const env = {
    ...process.env,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
    NO_AT_BRIDGE: '1',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.BRIVEL_STARTUP_TRACE;
  const others = [spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', log, log] })];
  await sleep(500);
  others.push(
    spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
      env,
      stdio: ['ignore', log, log],
    }),
  );
  await sleep(500);
  return {
    env,
    async stop() {
      for (const p of [...others.reverse(), xvfb]) {
        if (p.exitCode !== null || p.signalCode !== null) continue;
        const gone = new Promise((resolve) => p.once('exit', resolve));
        p.kill('SIGTERM');
        await gone;
      }
    },
  };
}

// ---- one start of each ----

// Each program keeps its own data and cache folders over the starts, as on a desktop where it
// is started every day; the first start of each fills them and is not counted.
function homeEnv(env, home) {
  fs.mkdirSync(home, { recursive: true });
  return { ...env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') };
}

function readTrace(file) {
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const i = line.indexOf(' ');
      return { at: Number(line.slice(0, i)), what: line.slice(i + 1) };
    });
}

async function startProgram(bin, env, traceFile, { keep = false } = {}) {
  fs.rmSync(traceFile, { force: true });
  const spawned = Date.now();
  const app = launch(bin, [], { ...env, BRIVEL_STARTUP_TRACE: traceFile });
  const painted = await waitFor(
    'the first paint of main',
    () => {
      if (app.child.exitCode !== null) throw new Error('the program ended at start');
      const m = readTrace(traceFile).find((e) => e.what.startsWith('first paint main at '));
      return m && Number(m.what.slice('first paint main at '.length));
    },
    30000,
    20,
  );
  const marks = readTrace(traceFile).map((e) => ({ what: e.what.replace(/ at [\d.]+$/, ''), ms: e.at - spawned }));
  marks.push(...helperStarts(app.pid, spawned));
  const result = { firstPaint: painted - spawned, marks, app };
  if (!keep) await app.stop();
  return result;
}

async function startPeer(env, { idle = false, images = [] } = {}) {
  const spawned = Date.now();
  const peer = launch(peerBin, [idle ? '--idle' : '--startup', ...images], env);
  const line = await waitFor(
    "the peer's first paint",
    () =>
      peer
        .output()
        .split('\n')
        .find((l) => l.startsWith('{')),
    30000,
    20,
  );
  const t = JSON.parse(line);
  const marks = [
    { what: 'main entered', ms: t.main_ms - spawned },
    { what: 'page committed', ms: t.committed_ms - spawned },
  ];
  marks.push(...helperStarts(peer.pid, spawned));
  const result = { firstPaint: t.first_paint_ms - spawned, marks, app: peer };
  if (!idle) await peer.stop();
  return result;
}

function breakdown(samples) {
  const byName = new Map();
  for (const s of samples)
    for (const m of s.marks) {
      if (!byName.has(m.what)) byName.set(m.what, []);
      byName.get(m.what).push(m.ms);
    }
  return [...byName].map(([what, xs]) => ({ what, ms: median(xs) })).sort((a, b) => a.ms - b.ms);
}

// ---- the run ----

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-bench-shell-'));
const desktop = await startDesktop(tmp);
const lines = [];
const say = (line = '') => {
  lines.push(line);
  console.log(line);
};
try {
  const brivelEnv = homeEnv(desktop.env, path.join(tmp, 'brivel'));
  const peerEnv = homeEnv(desktop.env, path.join(tmp, 'peer'));
  const trace = path.join(tmp, 'trace');

  // Start-up, alternating which goes first.
  const ours = [];
  const theirs = [];
  for (let i = -1; i < starts; i++) {
    const pair =
      i % 2
        ? [() => startProgram(brivelBin, brivelEnv, trace), () => startPeer(peerEnv)]
        : [() => startPeer(peerEnv), () => startProgram(brivelBin, brivelEnv, trace)];
    const a = await pair[0]();
    const b = await pair[1]();
    if (i < 0) continue;
    (i % 2 ? ours : theirs).push(a);
    (i % 2 ? theirs : ours).push(b);
  }
  const paint = median(ours.map((s) => s.firstPaint));
  const peerPaint = median(theirs.map((s) => s.firstPaint));
  const startupRatio = ratio('start-up to first paint', paint, peerPaint, target.startup, 'ms');
  say(
    `start-up to first paint of main: ${paint.toFixed(0)} ms; bare web view: ${peerPaint.toFixed(0)} ms; ` +
      `ratio ${startupRatio.toFixed(2)} (target <= ${target.startup}); medians of ${starts} starts each`,
  );
  say(
    `  program (ms after spawn, medians): ${breakdown(ours)
      .map((m) => `${m.what} ${m.ms.toFixed(0)}`)
      .join('; ')}; first paint ${paint.toFixed(0)}`,
  );
  say(
    `  bare view: ${breakdown(theirs)
      .map((m) => `${m.what} ${m.ms.toFixed(0)}`)
      .join('; ')}; first paint ${peerPaint.toFixed(0)}`,
  );

  // The web-font service refused, black-holed and slow.
  if (fontsBin) {
    const fontsEnv = homeEnv(desktop.env, path.join(tmp, 'brivel-fonts'));
    await startProgram(fontsBin, fontsEnv, trace); // fills its folders
    const slowMs = 4000;
    for (const mode of ['refused', 'black-hole', 'slow']) {
      const service = await startFontService({ mode, port: fontPort, delayMs: slowMs });
      const paints = [];
      const peerPaints = [];
      let facesTaken = null;
      try {
        // Side by side with the bare view again, alternating which goes first, so that the
        // machine's load at this moment weighs on both.
        for (let i = 0; i < starts; i++) {
          const last = mode === 'slow' && i === 0;
          if (!(i % 2)) peerPaints.push((await startPeer(peerEnv)).firstPaint);
          const s = await startProgram(fontsBin, fontsEnv, trace, { keep: last });
          if (i % 2) peerPaints.push((await startPeer(peerEnv)).firstPaint);
          paints.push(s.firstPaint);
          if (last) {
            // The faces are asked for only once the late stylesheet is in and the page uses it.
            facesTaken = await waitFor('the web fonts', () => service.faces() > 0, slowMs + 10000).catch(() => false);
            await s.app.stop();
          }
        }
      } finally {
        await service.stop();
      }
      const p = median(paints);
      const q = median(peerPaints);
      const r = ratio(`first paint, font service ${mode}`, p, q, target.startup, 'ms');
      say(
        `first paint with the font service ${mode}: ${p.toFixed(0)} ms; bare web view ${q.toFixed(0)} ms; ratio ${r.toFixed(2)}` +
          (mode === 'slow'
            ? `; stylesheet after ${slowMs} ms, web fonts then taken: ${facesTaken ? 'yes' : 'no'}`
            : ''),
      );
      if (mode === 'slow' && !facesTaken) misses.push('the late web fonts were never taken');
    }
  } else {
    say('font service: not measured (BRIVEL_FONTS_BIN unset)');
  }

  // Idle memory at the sign-in screen, both side by side.
  {
    const [program, peer] = await Promise.all([
      startProgram(brivelBin, brivelEnv, trace, { keep: true }),
      startPeer(peerEnv, { idle: true }),
    ]);
    await sleep(idleMs);
    const a = pss(program.app.pid);
    const b = pss(peer.app.pid);
    await Promise.all([program.app.stop(), peer.app.stop()]);
    const r = ratio('idle memory at sign-in', a.total / 1024, b.total / 1024, target.memory, 'MiB');
    const parts = (x) => x.parts.map((p) => `${p.name} ${(p.kib / 1024).toFixed(0)}`).join(', ');
    say(
      `idle memory at the sign-in screen (summed PSS): ${(a.total / 1024).toFixed(0)} MiB (${parts(a)}); ` +
        `bare web view: ${(b.total / 1024).toFixed(0)} MiB (${parts(b)}); ratio ${r.toFixed(2)} (target <= ${target.memory})`,
    );
  }
} finally {
  await desktop.stop();
}

// Through WebDriver: the bridge, then memory after five saves.
const {
  startPageBackend,
  signInAndSettle,
  newCaptureToOverlay,
  useFullScreen,
  click,
  waitForText,
  waitForInnerHeight,
} = await import('../../tests/system/page_helpers.js');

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

{
  // Rounds of ours then the peer's, so that a change in the machine's load weighs on both.
  const rounds = 5;
  const results = {};
  const peerRounds = {};
  for (const size of sizes) {
    results[size] = { argument: [], delivery: [] };
    peerRounds[size] = { to_host_ms: [], to_page_ms: [] };
  }
  const app = await startBrivel({ tray: false });
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    for (let round = 0; round < rounds; round++) {
      for (const size of sizes) {
        const r = await app.execAsync(measure, size, runs);
        if (r.error) throw new Error(r.error);
        results[size].argument.push(...r.argument);
        results[size].delivery.push(...r.delivery);
      }
      const peerRun = launch(peerBin, sizes.map(String), { ...process.env, DISPLAY: process.env.BRIVEL_BENCH_DISPLAY });
      await new Promise((resolve) => peerRun.child.once('exit', resolve));
      for (const line of peerRun.output().split('\n').filter(Boolean)) {
        const r = JSON.parse(line);
        peerRounds[r.size].to_host_ms.push(r.to_host_ms);
        peerRounds[r.size].to_page_ms.push(r.to_page_ms);
      }
    }
  } finally {
    await app.stop();
  }
  const peer = {};
  for (const size of sizes)
    peer[size] = { to_host_ms: median(peerRounds[size].to_host_ms), to_page_ms: median(peerRounds[size].to_page_ms) };
  say(
    `bridge (medians of ${rounds} x 10)  page->host ms  peer (script message with reply)  ratio    host->page ms  peer (evaluate_javascript)  ratio`,
  );
  for (const size of sizes) {
    const mb = `${size / 1e6} MB`;
    const arg = median(results[size].argument);
    const event = Math.max(0, median(results[size].delivery));
    const ra = ratio(`page -> host ${mb}`, arg, peer[size].to_host_ms, target.bridge, 'ms');
    const re = ratio(`host -> page ${mb}`, event, peer[size].to_page_ms, target.bridge, 'ms');
    say(
      `${mb.padStart(6)}                 ${arg.toFixed(1).padStart(7)}        ${peer[size].to_host_ms.toFixed(1).padStart(7)}                        ${ra.toFixed(2)}     ${event.toFixed(1).padStart(7)}        ${peer[size].to_page_ms.toFixed(1).padStart(7)}                  ${re.toFixed(2)}`,
    );
  }
  say(
    `  host->page: a page->host->page event less the page->host argument alone, run by run; target <= ${target.bridge} x the peer both ways`,
  );
}

{
  const backend = await startPageBackend();
  const app = await startBrivel({ tray: false });
  let peer = null;
  try {
    await signInAndSettle(app);
    for (let i = 0; i < 5; i++) {
      await newCaptureToOverlay(app);
      await useFullScreen(app);
      await click(app, 'btn-save-capture');
      await waitForText(app, 'panel-status', 'Saved to your library.', 30000);
      await waitForInnerHeight(app, 56, 10000);
    }
    await waitFor(
      'five thumbnails in the strip',
      () =>
        app.exec(
          `const imgs = [...document.querySelectorAll('#panel-history .history-thumb img')];
       return imgs.length === 5 && imgs.every((i) => i.complete && i.naturalWidth > 0);`,
        ),
      20000,
    );
    // The peer shows the same five images: what the content costs in any web view is not ours.
    const images = await app.exec(
      `return [...document.querySelectorAll('#panel-history .history-thumb img')].map((i) => i.src);`,
    );
    const peerEnv = homeEnv({ ...process.env, ...app.env }, path.join(tmp, 'peer-saved'));
    peer = await startPeer(peerEnv, { idle: true, images });
    await waitFor('the peer showing the five images', () => peer.app.output().includes('first_paint_ms'), 20000);
    await sleep(idleMs);
    const a = pss(app.pid);
    const b = pss(peer.app.pid);
    const r = ratio('idle memory after five saves', a.total / 1024, b.total / 1024, target.memory, 'MiB');
    const parts = (x) => x.parts.map((p) => `${p.name} ${(p.kib / 1024).toFixed(0)}`).join(', ');
    say(
      `idle memory after five saves, five thumbnails in the strip (summed PSS): ${(a.total / 1024).toFixed(0)} MiB ` +
        `(${parts(a)}); bare web view showing the same five images: ${(b.total / 1024).toFixed(0)} MiB (${parts(b)}); ratio ${r.toFixed(2)} (target <= ${target.memory})`,
    );
  } finally {
    await peer?.app.stop();
    await app.stop();
    await backend.stop();
  }
}

fs.rmSync(tmp, { recursive: true, force: true });
console.log(misses.length ? `shell targets missed: ${misses.join('; ')}` : 'shell targets met');
