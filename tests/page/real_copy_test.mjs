// An image copied in the browser with its own "Copy image", by the context
// menu under Xvfb with xdotool, and pasted into the page with a real Ctrl+V,
// as users bring a picture from another page: it must open as the sprite
// that the program gives a bitmap of the same pixels, with the note that
// its pixels are the browser's. A selection that holds a picture, which
// puts no image on the clipboard, gets a message.
//   node real_copy_test.mjs chromium|firefox PAGE PROGRAM
// Exits 77 (skipped) when a tool is missing, except in CI.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, test } from 'node:test';
import { checked, close_shown, launch_shown, pause, require_programs, SYNC_LIMIT_MS, watchdog } from './support.mjs';

const [which_browser, page_file, program] = process.argv.slice(2);
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 90000;
const [executable, xvfb_program, xdotool_program] = require_programs(
  [which_browser === 'chromium' ? 'chromium' : 'firefox-esr', 'Xvfb', 'xdotool'],
  `the copied image in ${which_browser}`,
);

const work = fs.mkdtempSync(path.join(os.tmpdir(), `copy-${which_browser}-`));
const watch = watchdog(TIME_LIMIT_MS, () => fs.rmSync(work, { recursive: true, force: true }));
let screen = null;
let browser = null;
let images = null;
let page = null;
let xdotool = null;

// The pictures, 8 by 8, row 0 at the top: a grey 128 one, and one with a
// black pixel in a grey 192 one.
const grey = Array.from({ length: 8 }, () => Array(8).fill(128));
const marked = Array.from({ length: 8 }, (_, row) => Array.from({ length: 8 }, (__, column) =>
  (row === 1 && column === 2 ? 0 : 192)));

// A 24-bit bitmap as Paint writes it, bottom row first.
function bitmap(greys) {
  const pixels = greys.toReversed().flatMap((row) => row.flatMap((value) => [value, value, value]));
  const header = Buffer.alloc(54);
  header.write('BM', 0, 'latin1');
  [[2, 54 + pixels.length], [10, 54], [14, 40], [18, greys[0].length], [22, greys.length]]
    .forEach(([at, value]) => header.writeUInt32LE(value, at));
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  return Buffer.concat([header, Buffer.from(pixels)]);
}

// An 8-bit RGB PNG with no colour chunk, as Pillow writes one.
function png(greys) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return c >>> 0;
  });
  const crc = (bytes) => (bytes.reduce((c, byte) => table[(c ^ byte) & 0xff] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc(body), body.length + 4);
    return framed;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(greys[0].length, 0);
  header.writeUInt32BE(greys.length, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.from(greys.flatMap((row) => [0, ...row.flatMap((value) => [value, value, value])]));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// The program's code.c for `greys` as a bitmap named STEM.bmp; it writes
// code.c beside itself, so a copy of it runs in a folder of its own.
const own_program = path.join(work, 'program', 'bmp2planes');
fs.mkdirSync(path.dirname(own_program));
fs.copyFileSync(program, own_program);
fs.chmodSync(own_program, 0o755);
function program_code(stem, greys) {
  const image = path.join(work, `${stem}.bmp`);
  const code = path.join(path.dirname(own_program), 'code.c');
  fs.writeFileSync(image, bitmap(greys));
  fs.rmSync(code, { force: true });
  spawnSync(own_program, [image], { stdio: 'ignore', timeout: SYNC_LIMIT_MS });
  return fs.existsSync(code) ? fs.readFileSync(code, 'utf8') : null;
}

before(async () => {
  screen = await launch_shown({ which_browser, executable, xvfb_program, watch, work, width: 1000, height: 900 });
  ({ browser } = screen);
  const { display } = screen;
  xdotool = (...args) => execFileSync(xdotool_program, args.map(String),
    { env: { ...process.env, DISPLAY: display }, timeout: SYNC_LIMIT_MS });
  const pictures = path.join(work, 'shown');
  fs.mkdirSync(pictures);
  fs.writeFileSync(path.join(pictures, 'grey.png'), png(grey));
  fs.writeFileSync(path.join(pictures, 'marked.bmp'), bitmap(marked));
  fs.writeFileSync(path.join(pictures, 'images.html'), '<!doctype html><title>Images</title><p>Pictures' +
    '<p><img id="grey" src="grey.png" width="80" height="80" alt="">' +
    '<img id="marked" src="marked.bmp" width="80" height="80" alt="">');
  watch.at('opening the pages');
  images = await browser.newPage();
  await images.goto(new URL(`file://${path.join(pictures, 'images.html')}`).href);
  await images.waitForFunction(() => Array.from(document.images).every((image) => image.complete && image.naturalWidth > 0),
    { timeout: 10000 });
  page = await browser.newPage();
  await page.goto(new URL(`file://${path.resolve(page_file)}`).href);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 20000 });
});

after(async () => {
  await close_shown(watch, screen);
  fs.rmSync(work, { recursive: true, force: true });
});

// Where an element of `tab` is on the screen: the window's content starts
// below the browser's own bars.
function on_screen(tab, id) {
  return tab.evaluate((wanted) => {
    const box = document.getElementById(wanted).getBoundingClientRect();
    const left = window.mozInnerScreenX ?? window.screenX + (window.outerWidth - window.innerWidth) / 2;
    const top = window.mozInnerScreenY ?? window.screenY + window.outerHeight - window.innerHeight;
    return { x: Math.round(left + box.left + box.width / 2), y: Math.round(top + box.top + box.height / 2) };
  }, id);
}

async function click_on(tab, id, button = 1) {
  const point = await on_screen(tab, id);
  xdotool('mousemove', point.x, point.y);
  await pause(100);
  xdotool('click', button);
  await pause(300);
}

// Ctrl+V on the page, its heading clicked first as a user puts the focus
// there; what the page then shows.
async function paste() {
  await page.bringToFront();
  await pause(300);
  await click_on(page, 'result-heading');
  const before_paste = await page.evaluate(() => Number(document.documentElement.dataset.answers || '0'));
  xdotool('key', 'ctrl+v');
  await page.waitForFunction((count) => Number(document.documentElement.dataset.answers || '0') > count,
    { timeout: 5000 }, before_paste).catch(() => {});
  return page.evaluate(() => {
    const shown = (id) => !document.getElementById(id).hidden;
    const text = (id) => document.getElementById(id).textContent;
    return { name: shown('source') ? text('file-name') : null, code: shown('conversion') ? text('code') : null,
      message: shown('rejection') ? text('message') : null, noted: shown('copied-image') };
  });
}

// "Copy image" from the image's context menu: Y in both browsers' menus.
async function copy_image(id) {
  await images.bringToFront();
  await pause(300);
  await click_on(images, id, 3);
  xdotool('key', 'y');
  await pause(500);
}

test('an image copied with Copy image opens as the sprite of its pixels', checked(async (check) => {
  for (const [id, greys] of [['grey', grey], ['marked', marked]]) {
    watch.at(`copying and pasting ${id}`);
    await copy_image(id);
    const shown = await paste();
    const expected = program_code('image', greys);
    check(shown.name === 'image.png' && shown.code === expected && shown.noted,
      `${id}: the page shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)} with the note`);
  }
}));

test('a copied selection that holds a picture, but no image, gets a message', checked(async (check) => {
  watch.at('copying a selection of the images\' page');
  await images.bringToFront();
  await pause(300);
  await click_on(images, 'grey');
  xdotool('key', 'ctrl+a');
  xdotool('key', 'ctrl+c');
  await pause(300);
  const shown = await paste();
  check(/picture of a web page, not its image/.test(shown.message ?? '') && shown.code === null && !shown.noted,
    `the page shows ${JSON.stringify(shown)}`);
}));
