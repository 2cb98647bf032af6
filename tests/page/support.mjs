// What the page's tests share: the programs they need, as PATH finds them;
// a watchdog that holds a run to its time limit from before the browser
// starts, says where it hung, and ends every process the run started; and
// checks that let a case report all it found.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The file that a search of PATH finds for `name`, or null.
export function find_program(name) {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// Each of `names` as PATH finds it; ends the test when any is missing:
// status 77 (CTest's skip), or 1 in CI, which CTest hands over as it was
// configured (BMP2PLANES_CI). A user's browser may live anywhere.
export function require_programs(names, test) {
  const found = names.map(find_program);
  const missing = names.filter((name, index) => found[index] === null);
  if (missing.length > 0) {
    const why = `${missing.join(', ')} ${missing.length > 1 ? 'are' : 'is'} not installed`;
    if (process.env.BMP2PLANES_CI === 'ON') {
      console.error(`CI needs ${test}, but ${why}`);
      process.exit(1);
    }
    console.log(`Skipping ${test}: ${why}`);
    process.exit(77);
  }
  return found;
}

// The processes this one started, as /proc lists them.
function children() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The fields after the program's name, which may hold spaces.
      const [, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(parent) === process.pid) {
        found.push(Number(entry));
      }
    } catch {
      // not a process, or gone
    }
  }
  return found;
}

// Ends every process this one started, and the group each leads, with all
// they started: the browser, which puppeteer starts in a group of its own,
// and Xvfb. `known` are groups started earlier whose leader may be gone.
export function end_started(known = []) {
  for (const pid of new Set([...known.filter(Boolean), ...children()])) {
    for (const target of [-pid, pid]) {
      try {
        process.kill(target, 'SIGKILL');
      } catch {
        // not a group's leader, or already gone
      }
    }
  }
}

// Starts the watchdog: within `limit_ms` the run ends, whatever it waits
// for, with the step it was at. At its end, however it comes, the processes
// it started are ended and `clean_up()` is done. Start it before the browser: a launch can hang too.
// `at(what)` names the step; each case's name is its step.
export function watchdog(limit_ms, clean_up) {
  let step = 'starting';
  const known = [];
  // However the run ends, even by an error thrown before any case.
  process.on('exit', () => {
    end_started(known);
    clean_up();
  });
  const timer = setTimeout(() => {
    console.log(`FAIL: not done within ${limit_ms / 1000} s; it hung ${step}`);
    process.exit(1);
  }, limit_ms);
  return {
    at(what) {
      step = what;
    },
    // A group to end even once its leader has gone.
    started(pid) {
      known.push(pid);
    },
    // Ends the processes and stops the watchdog, at the run's end.
    stop() {
      clearTimeout(timer);
      end_started(known);
    },
  };
}

// A case whose checks go on after one fails, so that one run shows all that
// differ: `body(check)` calls `check(condition, what)`, and the case then
// fails with every `what` whose condition was false.
export function checked(body) {
  return async (context) => {
    const failed = [];
    await body((condition, what) => {
      if (!condition) {
        failed.push(what);
      }
    }, context);
    if (failed.length > 0) {
      assert.fail(`${failed.length} failed checks:\n${failed.join('\n')}`);
    }
  };
}

// The longest a synchronous call (xdotool, the program) may take: the
// watchdog's timer cannot fire while one blocks, so each gets its own limit.
export const SYNC_LIMIT_MS = 10_000;

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for `promise`, or `ms` at most, whichever comes first, and keeps no
// timer running after it.
export async function at_most(ms, promise) {
  let timer = null;
  try {
    await Promise.race([Promise.resolve(promise).catch(() => {}),
      new Promise((resolve) => { timer = setTimeout(resolve, ms); })]);
  } finally {
    clearTimeout(timer);
  }
}

// A browser's home of its own beside its profile, never the user's: its
// crash reports, settings and caches go there.
export function own_home(folder) {
  fs.mkdirSync(folder, { recursive: true });
  return { HOME: folder, XDG_CONFIG_HOME: path.join(folder, '.config'),
    XDG_CACHE_HOME: path.join(folder, '.cache'), XDG_DATA_HOME: path.join(folder, '.local/share'),
    XDG_STATE_HOME: path.join(folder, '.local/state') };
}

// Chromium's sandbox, which root cannot enter: only root goes without it.
export const sandbox_args = () => (process.getuid?.() === 0 ? ['--no-sandbox'] : []);

// Xvfb, which picks a free display and writes its number on a pipe; it
// leads a process group of its own, which the watchdog ends with all in it.
async function start_display(xvfb_program, watch) {
  const xvfb = spawn(xvfb_program, ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true });
  watch.started(xvfb.pid);
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { xvfb, display: `:${number}` };
}

// The browser shown on a display of its own, for real input: its window
// at the screen's top left, `width` by `height`, with its profile and home
// in `work`. Returns the browser, the display's name and its Xvfb, which
// `close_shown` ends.
export async function launch_shown({ which_browser, executable, xvfb_program, watch, work, width, height }) {
  watch.at('starting Xvfb');
  const { xvfb, display } = await start_display(xvfb_program, watch);
  watch.at(`launching ${which_browser}`);
  const browser = await puppeteer.launch({
    browser: which_browser === 'chromium' ? 'chrome' : 'firefox',
    executablePath: executable,
    headless: false,
    defaultViewport: null,
    userDataDir: path.join(work, 'profile'),
    env: { ...process.env, ...own_home(path.join(work, 'home')), DISPLAY: display },
    args: which_browser === 'chromium'
      ? [...sandbox_args(), '--window-position=0,0', `--window-size=${width},${height}`]
      : [`--width=${width}`, `--height=${height}`],
  });
  watch.started(browser.process()?.pid);
  return { browser, display, xvfb };
}

// The browser and the display that `launch_shown` started, ended within
// their limits, and the watchdog stopped.
export async function close_shown(watch, shown) {
  watch?.at('closing the browser and the display');
  await at_most(10000, shown?.browser?.close());
  const xvfb = shown?.xvfb;
  const display_ended = xvfb === undefined || xvfb.exitCode !== null || xvfb.signalCode !== null ? Promise.resolve()
    : new Promise((resolve) => xvfb.once('exit', resolve));
  watch?.stop();
  await at_most(5000, display_ended);
}
