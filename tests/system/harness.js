// Runs the real program for a system test: its own Xvfb display, openbox, trayer, optionally the
// dev backend, WebKitWebDriver attached to the program's automation server, and helpers to reach
// the page, the native windows, the tray and the keyboard. Everything started is stopped by pid.
//
//   const app = await startBrivel({ launcher, grabShortcutFirst, dataHome, tray, backend });
//   await app.invoke('is_authenticated')        -> { ok: true, value } | { ok: false, error } | { timeout: true }
//   app.window('Brivel'), app.geometry(id), app.netWmState(id), app.activeWindow()
//   app.trayIcon('main'), app.click(id, 1), app.key('ctrl+shift+x'), app.popupMenu()
//   await app.quitFromTray(); await app.exited; await app.stop();
import { spawn, execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';

const execFileAsync = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');

export const brivelBin = process.env.BRIVEL_BIN || path.join(repo, 'build/src/brivel');
export const x11Helper = process.env.BRIVEL_X11_HELPER || path.join(repo, 'build/tests/system/x11_helper');

// How long the program may take to show its window, take a WebDriver session and load its page.
// A start on a loaded machine, or of a sanitizer build, takes many times a quiet one's; the limit
// only stops a start that hangs, and the tests' own limits never include it.
const START_LIMIT_MS = 90000;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs = 10000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end)
      throw new Error(`timed out waiting for ${what} (last: ${last && last.message ? last.message : last})`);
    await sleep(stepMs);
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A child process whose end is awaited once and which is stopped by its own pid.
function launch(command, args, { env, logFile, stdio } = {}) {
  const out = logFile ? fs.openSync(logFile, 'a') : 'ignore';
  const child = spawn(command, args, { env, stdio: stdio || ['ignore', out, out] });
  if (logFile) fs.closeSync(out);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.once('error', () => {});
  return {
    child,
    pid: child.pid,
    exited,
    running: () => child.exitCode === null && child.signalCode === null,
    async stop(signal = 'SIGTERM', graceMs = 3000) {
      if (child.exitCode !== null || child.signalCode !== null) return exited;
      try {
        process.kill(child.pid, signal);
      } catch {
        /* already gone */
      }
      const timer = setTimeout(() => {
        try {
          process.kill(child.pid, 'SIGKILL');
        } catch {
          /* gone */
        }
      }, graceMs);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}

async function startXvfb(logFile) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', fs.openSync(logFile, 'a'), 'pipe'],
  });
  const exited = new Promise((resolve) => xvfb.once('exit', (code, signal) => resolve({ code, signal })));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not report a display')), 10000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + text.trim());
      }
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended at start')));
  });
  return {
    display,
    pid: xvfb.pid,
    exited,
    async stop() {
      if (xvfb.exitCode === null && xvfb.signalCode === null) process.kill(xvfb.pid, 'SIGTERM');
      return exited;
    },
  };
}

export class X11 {
  constructor(env) {
    this.env = env;
  }

  async run(cmd, args, { allowFail = false } = {}) {
    try {
      const { stdout } = await execFileAsync(cmd, args, { env: this.env, timeout: 10000 });
      return stdout;
    } catch (e) {
      if (allowFail) return e.stdout || '';
      throw e;
    }
  }

  // Client windows (at any depth: the window manager reparents them) named exactly `name`.
  async windowsNamed(name) {
    const pattern = '^' + name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$';
    const out = await this.run('xdotool', ['search', '--name', pattern], { allowFail: true });
    const ids = [];
    // xdotool matches without regard to case: keep the exact names only.
    for (const id of out
      .split('\n')
      .filter(Boolean)
      .map((d) => '0x' + Number(d).toString(16))) {
      const info = await this.run('xwininfo', ['-id', id], { allowFail: true });
      const m = info.match(/Window id: 0x[0-9a-f]+ "((?:[^"\\]|\\.)*)"/);
      if (m && m[1] === name) ids.push(id);
    }
    return ids;
  }

  async window(name) {
    const ids = await this.windowsNamed(name);
    return ids[0] || null;
  }

  async geometry(id) {
    const out = await this.run('xwininfo', ['-id', id]);
    const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return {
      x: num('Absolute upper-left X'),
      y: num('Absolute upper-left Y'),
      width: num('Width'),
      height: num('Height'),
      mapState: out.match(/Map State:\s+(\w+)/)[1],
    };
  }

  async mapped(id) {
    return (await this.geometry(id)).mapState === 'IsViewable';
  }

  async prop(id, name) {
    const args = id === 'root' ? ['-root', name] : ['-id', id, name];
    return (await this.run('xprop', args, { allowFail: true })).trim();
  }

  async netWmState(id) {
    const text = await this.prop(id, '_NET_WM_STATE');
    const m = text.match(/=\s*(.*)$/);
    return m
      ? m[1]
          .split(',')
          .map((s) => s.trim())
          .filter(Boolean)
      : [];
  }

  async frameExtents(id) {
    const text = await this.prop(id, '_NET_FRAME_EXTENTS');
    const m = text.match(/=\s*(\d+), (\d+), (\d+), (\d+)/);
    return m ? { left: +m[1], right: +m[2], top: +m[3], bottom: +m[4] } : { left: 0, right: 0, top: 0, bottom: 0 };
  }

  async activeWindow() {
    const text = await this.prop('root', '_NET_ACTIVE_WINDOW');
    const m = text.match(/(0x[0-9a-f]+)/);
    return m ? Number.parseInt(m[1], 16) : 0;
  }

  // Tray icon windows carry their tray id as WM_CLASS.
  async trayIcon(trayId) {
    const out = await this.run('xdotool', ['search', '--classname', `^${trayId}$`], { allowFail: true });
    const ids = out
      .split('\n')
      .filter(Boolean)
      .map((d) => '0x' + Number(d).toString(16));
    for (const id of ids) if (await this.mapped(id).catch(() => false)) return id;
    return null;
  }

  async parent(id) {
    const out = await this.run('xwininfo', ['-id', id, '-tree']);
    return out.match(/Parent window id: (0x[0-9a-f]+)/)[1];
  }

  async rootId() {
    const out = await this.run('xwininfo', ['-root']);
    return out.match(/Window id: (0x[0-9a-f]+)/)[1];
  }

  async click(id, button = 1) {
    await this.run('xdotool', ['mousemove', '--window', id, '8', '10', 'click', String(button)]);
  }

  async key(...keys) {
    await this.run('xdotool', ['key', '--delay', '60', ...keys]);
  }

  async keyDown(chord) {
    await this.run('xdotool', ['keydown', chord]);
  }

  async keyUp(chord) {
    await this.run('xdotool', ['keyup', chord]);
  }

  // The mapped popup menu, if one is open.
  async popupMenu() {
    const out = await this.run('xwininfo', ['-root', '-children'], { allowFail: true });
    for (const line of out.split('\n')) {
      const m = line.match(/^\s+(0x[0-9a-f]+)/);
      if (!m) continue;
      const type = await this.prop(m[1], '_NET_WM_WINDOW_TYPE');
      if (type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU') && (await this.mapped(m[1]).catch(() => false))) return m[1];
    }
    return null;
  }

  async closeWindow(id) {
    await this.run(x11Helper, ['close', id]);
  }
}

// Page scripts run through WebDriver.
const invokeScript = `
  const [cmd, args, timeoutMs] = arguments;
  const done = arguments[arguments.length - 1];
  const timer = setTimeout(() => done({ timeout: true }), timeoutMs);
  window.__BRIVEL_INTERNALS__.invoke(cmd, args).then(
    (value) => { clearTimeout(timer); done({ ok: true, value: value === undefined ? '__undefined__' : value }); },
    (error) => { clearTimeout(timer); done({ ok: false, error: typeof error === 'string' ? error : 'non-text: ' + String(error) }); });
`;

export async function startBrivel(options = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-system-'));
  const log = path.join(tmp, 'run.log');
  const started = [];
  const stopAll = async () => {
    for (const p of started.reverse()) await p.stop().catch(() => {});
  };
  try {
    const xvfb = await startXvfb(log);
    started.push(xvfb);
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      GDK_BACKEND: 'x11',
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
      NO_AT_BRIDGE: '1',
    };
    delete env.WAYLAND_DISPLAY;
    const x = new X11(env);

    started.push(launch('openbox', ['--sm-disable'], { env, logFile: log }));
    await waitFor('openbox', async () => (await x.prop('root', '_NET_SUPPORTING_WM_CHECK')).includes('window id'));
    if (options.tray !== false) {
      started.push(
        launch('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
          env,
          logFile: log,
        }),
      );
      await waitFor('trayer', async () =>
        (await x.run('xdotool', ['search', '--classname', 'trayer'], { allowFail: true })).trim(),
      );
    }

    let grabber = null;
    if (options.grabShortcutFirst) {
      grabber = launch(x11Helper, ['grab', 'x'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
      started.push(grabber);
      await new Promise((resolve, reject) => {
        grabber.child.stdout.on('data', (d) => {
          if (String(d).includes('grabbed')) resolve();
        });
        grabber.exited.then(() => reject(new Error('the key grabber ended')));
      });
    }

    let backend = null;
    const backendModule = path.join(repo, 'tools/dev-backend/testing.js');
    if (options.backend && fs.existsSync(backendModule)) {
      const require = createRequire(import.meta.url);
      backend = await require(backendModule).startBackend({});
      started.push({ stop: () => backend.stop() });
    }

    const dataHome = options.dataHome || path.join(tmp, 'data');
    const inspectorPort = await freePort();
    const appEnv = {
      ...env,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: path.join(tmp, 'cache'),
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      ...(options.launcher ? { BRIVEL_LAUNCHER: options.launcher } : {}),
      ...(options.env || {}),
    };
    const startedAt = Date.now();
    const program = launch(brivelBin, ['--automation'], { env: appEnv, logFile: log });
    started.push(program);

    const driverPort = await freePort();
    const driverProcess = launch('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      env,
      logFile: log,
    });
    started.push(driverProcess);

    await waitFor(
      'the main window',
      async () => {
        if (!program.running()) throw new Error('the program ended at start');
        const id = await x.window('Brivel');
        return id && (await x.mapped(id)) ? id : null;
      },
      START_LIMIT_MS,
    );

    // The driver listens shortly after start; the program's automation server too.
    const driver = await waitFor(
      'a WebDriver session',
      async () => {
        if (!program.running()) throw new Error('the program ended at start');
        return new Builder()
          .usingServer(`http://127.0.0.1:${driverPort}`)
          .withCapabilities({ browserName: 'Brivel', 'webkitgtk:browserOptions': { args: ['--automation'] } })
          .build();
      },
      START_LIMIT_MS,
      200,
    );
    // Large payloads on a loaded machine take a while; the tests give their own limits.
    await driver.manage().setTimeouts({ script: 180000 });
    await waitFor(
      'the page',
      () => driver.executeScript('return document.readyState === "complete" && !!window.__BRIVEL_INTERNALS__'),
      START_LIMIT_MS,
    );

    const app = {
      tmp,
      log,
      env: appEnv,
      x,
      driver,
      backend,
      grabber,
      program,
      pid: program.pid,
      startedAt,
      exited: program.exited,
      running: program.running,
      dataHome,
      window: (name) => x.window(name),
      mainWindow: () => x.window('Brivel'),
      async invoke(cmd, args = {}, timeoutMs = 15000) {
        return driver.executeAsyncScript(invokeScript, cmd, args, timeoutMs);
      },
      exec: (script, ...args) => driver.executeScript(script, ...args),
      execAsync: (script, ...args) => driver.executeAsyncScript(script, ...args),
      // Records every delivery of `event` in window.__seen[event].
      async record(event) {
        await driver.executeAsyncScript(
          `
          const [event, done] = arguments;
          window.__seen = window.__seen || {};
          window.__seen[event] = [];
          window.__BRIVEL__.event.listen(event, (e) => window.__seen[event].push(e.payload)).then(() => done(true));
        `,
          event,
        );
      },
      seen: (event) => driver.executeScript('return (window.__seen && window.__seen[arguments[0]]) || []', event),
      // "Quit Brivel" from the setup step's tray menu, as a user picks it.
      async openTrayMenu(button = 3) {
        const icon = await waitFor('the menu tray icon', () => x.trayIcon(`${program.pid}-0`));
        await x.click(icon, button);
        return waitFor('the tray menu', () => x.popupMenu(), 5000);
      },
      async chooseFromTrayMenu(item) {
        await app.openTrayMenu(3);
        // Open Dashboard, separator, Quit Brivel.
        const downs = item === 'dashboard' ? ['Down'] : ['Down', 'Down'];
        await x.key(...downs, 'Return');
      },
      async stop() {
        await driver.quit().catch(() => {});
        await stopAll();
        const criticals = programCriticals(fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '', program.pid);
        // WebKit's helper processes may still be writing their caches for a moment.
        if (!process.env.BRIVEL_KEEP_TMP) {
          try {
            fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
          } catch {
            /* left in tmp */
          }
        }
        if (criticals.length) throw new Error(`the program printed GLib criticals:\n${criticals.join('\n')}`);
      },
      readLog: () => fs.readFileSync(log, 'utf8'),
    };
    return app;
  } catch (e) {
    const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
    await stopAll();
    e.message += `\n--- log ---\n${text.slice(-4000)}`;
    throw e;
  }
}

// The GLib, GDK and GTK criticals that the program printed. GLib's log lines name the process
// and its pid, "(brivel:1234): Gdk-CRITICAL **: ..."; WebKit's own processes share the log under
// their own names and pids, and what they print is WebKit's.
export function programCriticals(text, pid) {
  const pattern = new RegExp(`^\\([^():\\s]+:${pid}\\): [\\w.-]+-CRITICAL \\*\\*.*$`, 'gm');
  return text.match(pattern) || [];
}

// A launcher stand-in: records its arguments and the names in its environment, waits, and exits
// with the given status.
export function fakeLauncher(dir, { exitCode = 0, delayMs = 0 } = {}) {
  const file = path.join(dir, `launcher-${exitCode}-${delayMs}.sh`);
  const record = path.join(dir, `launcher-${exitCode}-${delayMs}.calls`);
  const environment = path.join(dir, `launcher-${exitCode}-${delayMs}.env`);
  fs.writeFileSync(
    file,
    `#!/bin/sh\nenv > '${environment}'\nsleep ${delayMs / 1000}\nprintf '%s\\n' "$*" >> '${record}'\nexit ${exitCode}\n`,
    { mode: 0o755 },
  );
  return {
    file,
    calls: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    // The variable names of the last call's environment.
    environment: () =>
      fs.existsSync(environment)
        ? fs
            .readFileSync(environment, 'utf8')
            .split('\n')
            .filter((line) => /^[A-Za-z_][A-Za-z0-9_]*=/.test(line))
            .map((line) => line.slice(0, line.indexOf('=')))
        : [],
  };
}
