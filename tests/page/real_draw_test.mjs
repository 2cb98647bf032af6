// Drawing with a real mouse, which a script's events do not stand in for:
// under Xvfb, xdotool moves the pointer in jumps as a fast hand does (one
// motion event a jump) and presses the right and middle buttons, in the
// browser shown on a display of its own. Each cell the stroke crossed must
// be drawn, also when the page was too busy to take each move as it came,
// the right button must draw in the second grey with no menu, and the
// middle one not at all: the module's sprite, read back through its
// code.c, is compared with the program's for the same picture.
//   node real_draw_test.mjs chromium|firefox PAGE PROGRAM
// Exits 77 (skipped) when a tool is missing, except in CI.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { checked, close_shown, launch_shown, pause, require_programs, SYNC_LIMIT_MS, watchdog } from './support.mjs';

const [which_browser, page_file, program] = process.argv.slice(2);
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 90000;
const [executable, xvfb_program, xdotool_program] = require_programs(
  [which_browser === 'chromium' ? 'chromium' : 'firefox-esr', 'Xvfb', 'xdotool'],
  `real drawing in ${which_browser}`,
);

const work = fs.mkdtempSync(path.join(os.tmpdir(), `draw-${which_browser}-`));
const watch = watchdog(TIME_LIMIT_MS, () => fs.rmSync(work, { recursive: true, force: true }));
let shown = null;
let page = null;
let xdotool = null;

// The program's code.c for a 24-bit bitmap of `greys`, bottom row first,
// saved as STEM.bmp; it writes code.c beside itself, so a copy of it runs
// in a folder of its own.
const own_program = path.join(work, 'program', 'bmp2planes');
fs.mkdirSync(path.dirname(own_program));
fs.copyFileSync(program, own_program);
fs.chmodSync(own_program, 0o755);
function program_code(stem, greys) {
  const width = greys[0].length;
  const pixels = greys.toReversed().flatMap((row) => row.flatMap((grey) => [grey, grey, grey]));
  const header = Buffer.alloc(54);
  header.write('BM', 0, 'latin1');
  [[2, 54 + pixels.length], [10, 54], [14, 40], [18, width], [22, greys.length]]
    .forEach(([at, value]) => header.writeUInt32LE(value, at));
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  const image = path.join(work, `${stem}.bmp`);
  const code = path.join(path.dirname(own_program), 'code.c');
  fs.writeFileSync(image, Buffer.concat([header, Buffer.from(pixels)]));
  fs.rmSync(code, { force: true });
  spawnSync(own_program, [image], { stdio: 'ignore', timeout: SYNC_LIMIT_MS });
  return fs.existsSync(code) ? fs.readFileSync(code, 'utf8') : null;
}

before(async () => {
  shown = await launch_shown({ which_browser, executable, xvfb_program, watch, work, width: 1000, height: 900 });
  const { display } = shown;
  xdotool = (...args) => execFileSync(xdotool_program, args.map(String), { env: { ...process.env, DISPLAY: display }, timeout: SYNC_LIMIT_MS });
  watch.at('opening the page');
  page = await shown.browser.newPage();
  await page.goto(new URL(`file://${path.resolve(page_file)}`).href);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 20000 });
  // A new sprite of 32 by 64, all white, at 12 screen pixels a cell, its
  // grid's top at the window's; and a record of the context menus asked for.
  await page.evaluate(() => {
    document.getElementById('new-name').value = 'drawn';
    document.getElementById('new-width').value = '32';
    document.getElementById('new-rows').value = '64';
    document.getElementById('new').click();
    const zoom = document.getElementById('zoom');
    zoom.value = '12';
    zoom.dispatchEvent(new Event('change'));
    window.menus = [];
    window.addEventListener('contextmenu', (event) => window.menus.push(event.defaultPrevented));
    // The pointer's events the page was handed, by the cell each was at,
    // with the cells of the moves that a move stands for.
    window.handed = [];
    const grid = document.getElementById('grid');
    const cell_of = (event) => {
      const box = grid.getBoundingClientRect();
      const cell = Number(grid.dataset.cell);
      return [Math.floor((event.clientY - box.top - grid.clientTop) / cell),
        Math.floor((event.clientX - box.left - grid.clientLeft) / cell)];
    };
    for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
      window.addEventListener(type, (event) => {
        const [row, column] = cell_of(event);
        const moves = type === 'pointermove' ? event.getCoalescedEvents?.() ?? [] : [];
        window.handed.push({ type, row, column, moves: moves.map(cell_of) });
      }, true);
    }
  });
  await page.evaluate(() => scrollBy(0, document.getElementById('grid').getBoundingClientRect().top));
});

after(async () => {
  await close_shown(watch, shown);
  fs.rmSync(work, { recursive: true, force: true });
});

// Where on the screen a cell's centre is: the window's content starts
// below the browser's own bars.
async function screen_cell(row, column) {
  return page.evaluate((down, across) => {
    const grid = document.getElementById('grid');
    const box = grid.getBoundingClientRect();
    const cell = Number(grid.dataset.cell);
    const left = window.mozInnerScreenX ?? window.screenX + (window.outerWidth - window.innerWidth) / 2;
    const top = window.mozInnerScreenY ?? window.screenY + window.outerHeight - window.innerHeight;
    return { x: Math.round(left + box.left + grid.clientLeft + (across + 0.5) * cell),
      y: Math.round(top + box.top + grid.clientTop + (down + 0.5) * cell) };
  }, row, column);
}

// Waits until the page has been handed an event of `type` at `cell` since
// `since` events: the next one sent could otherwise reach the browser
// before it has taken this one, which it then passes on as one move.
async function handed(type, [row, column], since) {
  watch.at(`waiting for the page to be handed a ${type} at row ${row}, column ${column}`);
  await page.waitForFunction((...wanted) => window.handed.slice(wanted[3])
    .some((event) => event.type === wanted[0] && event.row === wanted[1] && event.column === wanted[2]),
  { timeout: 20000 }, type, row, column, since);
}
const handed_so_far = () => page.evaluate(() => window.handed.length);

// A stroke with `button` through `cells`, one jump of the pointer each,
// each sent once the page was handed the one before. With `busy_ms`, the
// page is busy for that long after the press, as on a loaded machine, and
// the jumps go at a hand's pace without waiting for it.
async function stroke(button, cells, busy_ms = 0) {
  const points = [];
  for (const cell of cells) {
    points.push(await screen_cell(...cell));
  }
  const step = async (type, cell, ...args) => {
    const since = await handed_so_far();
    xdotool(...args);
    await handed(type, cell, since);
  };
  await step('pointermove', cells[0], 'mousemove', points[0].x, points[0].y);
  if (busy_ms > 0) {
    await page.evaluate((ms) => window.addEventListener('pointerdown', () => {
      const end = performance.now() + ms;
      while (performance.now() < end) {
        // the page at work
      }
    }, { once: true }), busy_ms);
    const since = await handed_so_far();
    xdotool('mousedown', button);
    for (const point of points.slice(1)) {
      xdotool('mousemove', point.x, point.y);
      await pause(30);
    }
    await handed('pointermove', cells.at(-1), since);
  } else {
    await step('pointerdown', cells[0], 'mousedown', button);
    for (let index = 1; index < cells.length; index += 1) {
      await step('pointermove', cells[index], 'mousemove', points[index].x, points[index].y);
    }
  }
  await step('pointerup', cells.at(-1), 'mouseup', button);
}

const shown_code = () => page.evaluate(() => document.getElementById('code').textContent);
const greys = Array.from({ length: 64 }, () => Array(32).fill(255));

test('a fast stroke draws every cell on its line', checked(async (check) => {
  watch.at('drawing a fast stroke');
  // Across row 2, down column 28, and back at 45 degrees, each in one jump:
  // lines whose cells need no rounding to name.
  await stroke(1, [[2, 3], [2, 28], [40, 28], [52, 16]]);
  for (let column = 3; column <= 28; column += 1) {
    greys[2][column] = 0;
  }
  for (let row = 2; row <= 40; row += 1) {
    greys[row][28] = 0;
  }
  for (let step = 0; step <= 12; step += 1) {
    greys[40 + step][28 - step] = 0;
  }
  const shown = await shown_code();
  check(shown === program_code('drawn', greys), `the stroke drew ${JSON.stringify(shown)}`);
}));

test('the right button draws in the second grey, with no menu; the middle one draws nothing', checked(async (check) => {
  watch.at('drawing with the right button');
  // White unless another is chosen: it rubs out part of the black row.
  await stroke(3, [[2, 3], [2, 10]]);
  for (let column = 3; column <= 10; column += 1) {
    greys[2][column] = 255;
  }
  await page.select('#second-grey', await page.evaluate(() => Array.from(document.querySelectorAll('#second-grey option'))
    .find((option) => option.textContent.includes('128')).value));
  await stroke(3, [[20, 4], [20, 12]]);
  for (let column = 4; column <= 12; column += 1) {
    greys[20][column] = 128;
  }
  await stroke(2, [[30, 4], [30, 12]]);
  const shown = await shown_code();
  check(shown === program_code('drawn', greys), `the right and middle buttons drew ${JSON.stringify(shown)}`);
  const menus = await page.evaluate(() => window.menus);
  check(menus.length > 0 && menus.every((prevented) => prevented), `the context menus asked for: ${JSON.stringify(menus)}`);
}));

// Chromium hands a page that was busy the moves it missed in one event;
// Firefox keeps only the last of them, so no page could draw the others.
// Chromium too merges moves that it had no time to take one by one, so
// the page is held to the points it was handed: the jumps are chosen so
// that any of them, alone or with the others, makes a line that needs no
// rounding.
if (which_browser === 'chromium') {
  test('a fast stroke draws every cell on its line while the page is busy', checked(async (check) => {
    watch.at('drawing a fast stroke on a busy page');
    const since = await handed_so_far();
    await stroke(1, [[50, 1], [50, 11], [60, 11]], 1000);
    const handed_points = await page.evaluate((from) => {
      const events = window.handed.slice(from);
      const down = events.findIndex((event) => event.type === 'pointerdown');
      return events.slice(down, events.findIndex((event) => event.type === 'pointerup'))
        .flatMap((event) => (event.moves.length > 0 ? event.moves : [[event.row, event.column]]));
    }, since);
    const points = handed_points.filter((point, index) => index === 0 || point.join() !== handed_points[index - 1].join());
    for (const [index, [row, column]] of points.entries()) {
      const [from_row, from_column] = points[Math.max(index - 1, 0)];
      const steps = Math.max(Math.abs(row - from_row), Math.abs(column - from_column));
      for (let step = 0; step <= steps; step += 1) {
        greys[from_row + Math.sign(row - from_row) * step][from_column + Math.sign(column - from_column) * step] = 0;
      }
    }
    const shown = await shown_code();
    check(shown === program_code('drawn', greys), `the stroke through ${JSON.stringify(points)} drew ${JSON.stringify(shown)}`);
  }));
}
