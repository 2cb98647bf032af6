// Saving through the browser's own save dialog, Chromium's GTK one, with
// real input under Xvfb: xdotool clicks Save on the page, types a name in
// the dialog and presses its Save, or Escape. A bitmap saved under another
// C name renames the sprite, and the program turns the file into the code.c
// shown; a name that is not a C name is saved all the same, in place of a
// file of that name, with a note to rename it; a closed dialog leaves no
// file and no note. code.c and the set are saved under the name
// typed, as the program writes them. Firefox has no such dialog: its
// download is the page test's.
//   node real_save_test.mjs chromium PAGE PROGRAM
// Exits 77 (skipped) when a tool is missing, except in CI.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { checked, close_shown, launch_shown, pause, require_programs, SYNC_LIMIT_MS, watchdog } from './support.mjs';

const [, page_file, program] = process.argv.slice(2);
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 90000;
const [executable, xvfb_program, xdotool_program] = require_programs(['chromium', 'Xvfb', 'xdotool'],
  'saving through the save dialog');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'save-chromium-'));
const watch = watchdog(TIME_LIMIT_MS, () => fs.rmSync(work, { recursive: true, force: true }));
const saved = path.join(work, 'saved');
fs.mkdirSync(saved);
let screen = null;
let browser = null;
let page = null;
let xdotool = null;

// The program's code.c for `image`; it writes code.c beside itself, so a
// copy of it runs in a folder of its own.
const own_program = path.join(work, 'program', 'bmp2planes');
fs.mkdirSync(path.dirname(own_program));
fs.copyFileSync(program, own_program);
fs.chmodSync(own_program, 0o755);
function program_code(image) {
  const code = path.join(path.dirname(own_program), 'code.c');
  fs.rmSync(code, { force: true });
  spawnSync(own_program, [image], { stdio: 'ignore', timeout: SYNC_LIMIT_MS });
  return fs.existsSync(code) ? fs.readFileSync(code, 'utf8') : null;
}

before(async () => {
  screen = await launch_shown({ which_browser: 'chromium', executable, xvfb_program, watch, work, width: 1000,
    height: 900 });
  ({ browser } = screen);
  const { display } = screen;
  xdotool = (...args) => execFileSync(xdotool_program, args.map(String),
    { env: { ...process.env, DISPLAY: display }, timeout: SYNC_LIMIT_MS }).toString();
  watch.at('opening the page');
  [page] = await browser.pages();
  await page.goto(new URL(`file://${path.resolve(page_file)}`).href);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 20000 });
  // A sprite of 8 by 3 with a black pixel and a grey one, as it would be drawn.
  await page.evaluate(() => {
    document.getElementById('new-name').value = 'sprite';
    document.getElementById('new-width').value = '8';
    document.getElementById('new-rows').value = '3';
    document.getElementById('new').click();
  });
  await page.focus('#grid');
  await page.keyboard.press('Digit1');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Digit2');
});

after(async () => {
  await close_shown(watch, screen);
  fs.rmSync(work, { recursive: true, force: true });
});

// The windows shown; null when one went while they were listed, as the
// dialog does as it closes (X's BadWindow).
function visible_windows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.').trim().split('\n');
  } catch {
    return null;
  }
}

// A click by the mouse on the page's button `id`, which opens the dialog:
// the window that was not there before, once it shows.
async function open_dialog(id) {
  let before_click = null;
  for (let tries = 0; before_click === null && tries < 20; tries += 1) {
    before_click = visible_windows();
  }
  const point = await page.evaluate((wanted) => {
    document.getElementById(wanted).scrollIntoView({ block: 'center' });
    const box = document.getElementById(wanted).getBoundingClientRect();
    return { x: Math.round(window.screenX + (window.outerWidth - window.innerWidth) / 2 + box.left + box.width / 2),
      y: Math.round(window.screenY + window.outerHeight - window.innerHeight + box.top + box.height / 2) };
  }, id);
  xdotool('mousemove', point.x, point.y);
  await pause(100);
  xdotool('click', 1);
  for (let waited = 0; waited < 10000; waited += 200) {
    await pause(200);
    const opened = (visible_windows() ?? []).filter((window) => !before_click.includes(window));
    if (opened.length > 0) {
      // With no window manager, the keys go to the window under the
      // pointer: it is put on the name field, which has the name offered.
      xdotool('mousemove', '--window', opened[0], 300, 25);
      await pause(300);
      xdotool('click', 1);
      await pause(200);
      return opened[0];
    }
  }
  return null;
}

// The dialog opened by `id`, its name replaced by `typed` and saved with
// Alt+S, or closed with Escape when `typed` is null; then the page's note.
// The name of a file that is there brings up a list of names to complete,
// which takes the keys until Return picks the name from it.
async function save_through(id, typed, status, completed = false) {
  const dialog = await open_dialog(id);
  if (dialog === null) {
    return null;
  }
  if (typed === null) {
    xdotool('key', 'Escape');
  } else {
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', '10', typed);
    await pause(200);
    if (completed) {
      xdotool('key', 'Return');
      await pause(200);
    }
    xdotool('key', 'alt+s');
  }
  for (let waited = 0; waited < 5000 && (visible_windows() ?? [dialog]).includes(dialog); waited += 100) {
    await pause(100);
  }
  // The page writes the file once the dialog has closed.
  await page.waitForFunction((wanted) => document.getElementById(wanted).textContent !== '',
    { timeout: typed === null ? 1000 : 5000 }, status).catch(() => {});
  return page.evaluate((wanted) => document.getElementById(wanted).textContent, status);
}

const shown_code = () => page.evaluate(() => document.getElementById('code').textContent);

test('a bitmap saved under another C name renames the sprite; the program reads it back', checked(async (check) => {
  watch.at('saving the bitmap as ship.bmp');
  const offered = await page.evaluate(() => document.getElementById('save-note').textContent);
  check(/pick another name/.test(offered), `before the save, the page says ${JSON.stringify(offered)}`);
  const note = await save_through('save', path.join(saved, 'ship.bmp'), 'saved');
  check(/^Saved as ship\.bmp, and the sprite renamed ship/.test(note ?? ''), `after the save, the page says ${JSON.stringify(note)}`);
  const shown = await shown_code();
  check(shown.startsWith('unsigned char SDship[]='), `the sprite is now ${JSON.stringify(shown)}`);
  const file = path.join(saved, 'ship.bmp');
  check(fs.existsSync(file) && program_code(file) === shown, 'the program does not turn ship.bmp into the code.c shown');
}));

test('a name that gives no C name holds the bitmap, in place of the file there; a closed dialog leaves no note',
  checked(async (check) => {
  const before_saves = await shown_code();
  const kept = (what) => check(fs.readdirSync(saved).join() === 'ship (1).bmp,ship.bmp',
    `${what}: the folder holds ${fs.readdirSync(saved)}`);
  // An earlier save of the user's, under the name typed: the dialog empties
  // it as it closes.
  const earlier = path.join(saved, 'ship (1).bmp');
  fs.writeFileSync(earlier, 'an earlier save');
  watch.at('saving the bitmap as ship (1).bmp');
  const refused = await save_through('save', earlier, 'saved', true);
  check(/^Saved as ship \(1\)\.bmp, but .*SDship \(1\).*rename the file ship\.bmp/.test(refused ?? ''),
    `a name that gives no C name: the page says ${JSON.stringify(refused)}`);
  const renamed_copy = path.join(work, 'ship.bmp');
  check(fs.existsSync(earlier), 'ship (1).bmp is gone');
  if (fs.existsSync(earlier)) {
    fs.copyFileSync(earlier, renamed_copy);
    check(program_code(renamed_copy) === before_saves, 'ship (1).bmp, renamed ship.bmp, does not give the code.c shown');
  }
  kept('after a name that gives no C name');
  watch.at('closing the dialog with Escape');
  const closed = await save_through('save', null, 'saved');
  check(closed === '', `a closed dialog: the page says ${JSON.stringify(closed)}`);
  kept('after a closed dialog');
  // Nor does it download in the dialog's place, into the home's Downloads.
  await pause(1000);
  const downloads = path.join(work, 'home', 'Downloads');
  const downloaded = fs.existsSync(downloads) ? fs.readdirSync(downloads) : [];
  check(downloaded.length === 0, `a closed dialog: ${downloaded} downloaded`);
  check(await shown_code() === before_saves, 'the sprite changed');
}));

test('code.c and the set are saved under the names typed, as the program writes them', checked(async (check) => {
  watch.at('saving code.c');
  const ship = program_code(path.join(saved, 'ship.bmp'));
  const note = await save_through('download', path.join(saved, 'ship.c'), 'copied');
  check(note === 'Saved as ship.c.', `after code.c was saved, the page says ${JSON.stringify(note)}`);
  const code_file = path.join(saved, 'ship.c');
  check(fs.existsSync(code_file) && fs.readFileSync(code_file, 'utf8') === ship, 'the saved code.c is not the program\'s');

  watch.at('saving the set');
  // A second sprite, of the same size and all white, after the first.
  await page.evaluate(() => document.getElementById('add-sprite').click());
  const white = path.join(work, 'sprite.bmp');
  const header = Buffer.alloc(54);
  header.write('BM', 0, 'latin1');
  [[2, 54 + 3 * 24], [10, 54], [14, 40], [18, 8], [22, 3]].forEach(([at, value]) => header.writeUInt32LE(value, at));
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  fs.writeFileSync(white, Buffer.concat([header, Buffer.alloc(3 * 24, 255)]));
  const set_note = await save_through('save-set', path.join(saved, 'game.c'), 'copied');
  check(set_note === 'Saved as game.c.', `after the set was saved, the page says ${JSON.stringify(set_note)}`);
  const set_file = path.join(saved, 'game.c');
  const expected = `${ship}\r\n${program_code(white)}`;
  const written = fs.existsSync(set_file) ? fs.readFileSync(set_file, 'utf8') : null;
  check(written === expected, `the saved set is ${JSON.stringify(written)}, not ${JSON.stringify(expected)}`);
}));
