// Real input, which no script's events stand in for, under Xvfb with
// xdotool. A drag: a word of the page selected with a double-click and
// dragged a little, as a user does, over a shown result; the browser's own
// drag session must run (dragstart to drop), and the page must neither show
// its outline for the text nor change its result. Keys: a click on the grid,
// undone and redone with the keys while a button has the focus, and the
// work there again after F5.
//   node real_drag_test.mjs chromium|firefox PAGE
// Exits 77 (skipped) when a tool is missing, except in CI.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { checked, close_shown, launch_shown, pause, require_programs, SYNC_LIMIT_MS, watchdog } from './support.mjs';

const [which_browser, page_file] = process.argv.slice(2);
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 90000;
const [executable, xvfb_program, xdotool_program] = require_programs(
  [which_browser === 'chromium' ? 'chromium' : 'firefox-esr', 'Xvfb', 'xdotool'],
  `the real drag in ${which_browser}`,
);

// Set by the first hook: nothing is started or written before it.
let work = null;
let watch = null;
let shown = null;
let page = null;
let xdotool = null;

// Where an element is on the screen, scrolled into view: the window's
// content starts below the browser's own bars.
function on_screen(id) {
  return page.evaluate((wanted) => {
    document.getElementById(wanted).scrollIntoView({ block: 'center' });
    const box = document.getElementById(wanted).getBoundingClientRect();
    const left = window.mozInnerScreenX ?? window.screenX + (window.outerWidth - window.innerWidth) / 2;
    const top = window.mozInnerScreenY ?? window.screenY + window.outerHeight - window.innerHeight;
    return { left: Math.round(left + box.left), top: Math.round(top + box.top),
      centre: Math.round(left + box.left + box.width / 2), middle: Math.round(top + box.top + box.height / 2) };
  }, id);
}

const page_ready = () => page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 20000 });


test('a selection dragged a little over a result', checked(async (check) => {
  watch.at('dragging a selection');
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
  const before_drag = await page.evaluate(() => {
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
  const box = await on_screen('offline');
  const spot = { x: box.left + 20, y: box.middle };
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
  const after_drag = await page.evaluate(() => ({
    answers: document.documentElement.dataset.answers, code: document.getElementById('code').textContent,
    outlines: window.outlines, events: window.drag_events,
  }));
  check(after_drag.events.includes('dragstart') && after_drag.events.includes('drop'),
    `the browser's drag did not run as a drag onto the page: ${after_drag.events.join(', ')}`);
  check(after_drag.outlines === 0, `a dragged text showed the outline ${after_drag.outlines} times`);
  check(after_drag.answers === before_drag.answers && after_drag.code === before_drag.code,
    `a dragged text changed the result: ${JSON.stringify(after_drag)}`);
}));

test('undo and redo keys typed, and the work after F5', checked(async (check) => {
  watch.at('drawing, and typing the undo and redo keys');
  const code = () => page.evaluate(() => (document.getElementById('conversion').hidden ? null
    : document.getElementById('code').textContent));
  await page.evaluate(() => {
    document.getElementById('new-name').value = 'typed';
    document.getElementById('new-width').value = '8';
    document.getElementById('new-rows').value = '2';
    document.getElementById('new').click();
  });
  const blank = await code();
  const grid = await on_screen('grid');
  const cell = Number(await page.evaluate(() => document.getElementById('grid').dataset.cell));
  xdotool('mousemove', grid.left + 2 + cell / 2, grid.top + 2 + cell * 1.5);
  xdotool('click', 1);
  const drawn = await code();
  check(blank !== null && drawn !== blank, `a click on the grid left ${JSON.stringify(drawn)}`);
  const copy = await on_screen('copy');
  xdotool('mousemove', copy.centre, copy.middle);
  xdotool('click', 1);
  check(await page.evaluate(() => document.activeElement.id) === 'copy', 'the copy button has no focus');
  for (const [keys, expected] of [['ctrl+z', blank], ['ctrl+shift+z', drawn], ['ctrl+z', blank], ['ctrl+y', drawn]]) {
    xdotool('key', keys);
    await pause(100);
    const shown = await code();
    check(shown === expected, `after ${keys} the page shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
  }
  watch.at('reloading with F5');
  // A mark that only the old document has.
  await page.evaluate(() => { window.before_reload = true; });
  xdotool('key', 'F5');
  await page.waitForFunction(() => window.before_reload === undefined &&
    document.documentElement.dataset.ready === 'yes', { timeout: 20000 });
  const kept = await code();
  check(kept === drawn, `after F5 the page shows ${JSON.stringify(kept)}, not ${JSON.stringify(drawn)}`);
}));

// The hooks last: an error in the lines above, before any is registered,
// leaves no browser running and no folder behind.
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), `drag-${which_browser}-`));
  watch = watchdog(TIME_LIMIT_MS, () => fs.rmSync(work, { recursive: true, force: true }));
  shown = await launch_shown({ which_browser, executable, xvfb_program, watch, work, width: 1000, height: 800 });
  const { display } = shown;
  xdotool = (...args) => execFileSync(xdotool_program, args.map(String), { env: { ...process.env, DISPLAY: display }, timeout: SYNC_LIMIT_MS });
  watch.at('opening the page');
  page = await shown.browser.newPage();
  await page.goto(new URL(`file://${path.resolve(page_file)}`).href);
  await page_ready();
});

after(async () => {
  await close_shown(watch, shown);
  if (work !== null) {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
