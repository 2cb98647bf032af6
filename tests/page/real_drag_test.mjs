// A real drag, which no script's events stand in for: under Xvfb, xdotool
// selects a word of the page with a double-click and drags it a little, as
// a user does, over a shown result. The browser's own drag session must run
// (dragstart to drop), and the page must neither show its outline for the
// text nor change its result.
//   node real_drag_test.mjs chromium|firefox PAGE
// Exits 77 (skipped) when a tool is missing, except in CI.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { require_programs } from './programs.mjs';

const [which_browser, page_file] = process.argv.slice(2);
const TIME_LIMIT_MS = 90000;
const [executable, xvfb_program, xdotool_program] = require_programs(
  [which_browser === 'chromium' ? 'chromium' : 'firefox-esr', 'Xvfb', 'xdotool'],
  `the real drag in ${which_browser}`,
);

const work = fs.mkdtempSync(path.join(os.tmpdir(), `drag-${which_browser}-`));
let xvfb = null;
let browser = null;
function end_all() {
  for (const pid of [browser?.process()?.pid, xvfb?.pid]) {
    try {
      process.kill(pid === xvfb?.pid ? pid : -pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
const watchdog = setTimeout(() => {
  console.log(`FAIL: not done within ${TIME_LIMIT_MS / 1000} s`);
  end_all();
  process.exit(1);
}, TIME_LIMIT_MS);

// Xvfb picks a free display and writes its number on a pipe.
async function start_display() {
  xvfb = spawn(xvfb_program, ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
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
  return `:${number}`;
}

let failures = 0;
function check(condition, what) {
  if (!condition) {
    failures += 1;
    console.log(`FAIL: ${what}`);
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

try {
  const display = await start_display();
  const xdotool = (...args) => execFileSync(xdotool_program, args.map(String), { env: { ...process.env, DISPLAY: display } });
  browser = await puppeteer.launch({
    browser: which_browser === 'chromium' ? 'chrome' : 'firefox',
    executablePath: executable,
    headless: false,
    defaultViewport: null,
    userDataDir: path.join(work, 'profile'),
    env: { ...process.env, DISPLAY: display, HOME: work },
    args: which_browser === 'chromium' ? ['--no-sandbox', '--window-position=0,0', '--window-size=1000,800']
      : ['--width=1000', '--height=800'],
  });
  const page = await browser.newPage();
  await page.goto(new URL(`file://${path.resolve(page_file)}`).href);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 20000 });
  // A result to keep, and a record of the outline and of the drag's events.
  await page.evaluate(() => {
    // An 8 x 1 bitmap, all black, dropped as a file.
    const bytes = new Uint8Array(54 + 24);
    const header = new DataView(bytes.buffer);
    bytes.set([66, 77]);
    [[2, bytes.length], [10, 54], [14, 40], [18, 8], [22, 1]].forEach(([at, value]) => header.setUint32(at, value, true));
    header.setUint16(26, 1, true);
    header.setUint16(28, 24, true);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'black.bmp'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById('code').textContent !== '', { timeout: 10000 });
  const before = await page.evaluate(() => {
    window.outlines = 0;
    window.drag_events = [];
    new MutationObserver(() => {
      window.outlines += document.body.classList.contains('dragging') ? 1 : 0;
    }).observe(document.body, { attributes: true });
    for (const name of ['dragstart', 'drop', 'dragend']) {
      document.addEventListener(name, () => window.drag_events.push(name), true);
    }
    return { answers: document.documentElement.dataset.answers, code: document.getElementById('code').textContent };
  });
  // The word's place on the screen: the window's content starts below the
  // browser's own bars.
  const spot = await page.evaluate(() => {
    const box = document.getElementById('offline').getBoundingClientRect();
    const left = window.mozInnerScreenX ?? window.screenX + (window.outerWidth - window.innerWidth) / 2;
    const top = window.mozInnerScreenY ?? window.screenY + window.outerHeight - window.innerHeight;
    return { x: Math.round(left + box.left + 20), y: Math.round(top + box.top + box.height / 2) };
  });
  xdotool('mousemove', spot.x, spot.y);
  xdotool('click', '--repeat', 2, 1);
  // Longer than a double-click's time, so that the press starts a drag, not
  // a third click.
  await pause(800);
  const selected = await page.evaluate(() => String(getSelection()));
  check(selected.trim() !== '', 'the double-click selected nothing');
  xdotool('mousedown', 1);
  await pause(200);
  for (let step = 1; step <= 20; step += 1) {
    xdotool('mousemove', spot.x + step * 4, spot.y + step * 6);
    await pause(30);
  }
  xdotool('mouseup', 1);
  await page.waitForFunction(() => window.drag_events.includes('dragend'), { timeout: 10000 });
  const after = await page.evaluate(() => ({
    answers: document.documentElement.dataset.answers, code: document.getElementById('code').textContent,
    outlines: window.outlines, events: window.drag_events,
  }));
  check(after.events.includes('dragstart') && after.events.includes('drop'),
    `the browser's drag did not run as a drag onto the page: ${after.events.join(', ')}`);
  check(after.outlines === 0, `a dragged text showed the outline ${after.outlines} times`);
  check(after.answers === before.answers && after.code === before.code,
    `a dragged text changed the result: ${JSON.stringify(after)}`);
} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.stack || error}`);
} finally {
  clearTimeout(watchdog);
  await Promise.race([browser?.close(), pause(10000)]).catch(() => {});
  const display_ended = xvfb === null || xvfb.exitCode !== null || xvfb.signalCode !== null ? Promise.resolve()
    : new Promise((resolve) => xvfb.once('exit', resolve));
  end_all();
  await Promise.race([display_ended, pause(5000)]);
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`A selection dragged in ${which_browser}: ${failures} failed checks`);
process.exit(failures === 0 ? 0 : 1);
