// The page, opened from disk in a headless browser, against the console
// program: each image of the table is dropped on the page, chosen with its
// file chooser and pasted, and the page must show the program's code.c,
// byte for byte, or its message. Then several files at once, the download, the
// copy, the keyboard, the accessibility checker and the request log; and
// the way back: sprites opened from their arrays and drawn, with mouse and
// keys, saved as bitmaps that the program turns into the code.c the page
// shows. Each is a case of Node's test runner, on one page in one browser;
// a case sets up what it needs, so that it can run alone:
//   node [--test-name-pattern=REGEX] page_test.mjs chromium|firefox PAGE PROGRAM SOURCE_DIR
// Exits 77 (skipped) when the browser is missing, except in CI.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';
import { after, before, beforeEach, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { at_most, checked, own_home, pause, require_programs, sandbox_args, SYNC_LIMIT_MS, watchdog } from './support.mjs';

const [which_browser, page_file, program, source_dir] = process.argv.slice(2);
const axe_source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 240000;

const [executable] = require_programs(
  [which_browser === 'chromium' ? 'chromium' : 'firefox-esr'],
  `the page in ${which_browser}`,
);

// Set by prepare(), which the first hook runs: nothing is started or
// written before it.
let work = null;
let watch = null;
let downloads = null;
let home = null;


// A 24-bit bitmap as Paint writes it, bottom row first; `grey(row, column)`
// gives each pixel, row 0 at the top. `fields` overrides header fields.
function bitmap(width, height, grey, fields = {}) {
  const pixels = [];
  for (let row = height - 1; row >= 0; row -= 1) {
    for (let column = 0; column < width; column += 1) {
      const value = grey(row, column);
      pixels.push(...(Array.isArray(value) ? value : [value, value, value]));
    }
  }
  const header = Buffer.alloc(54);
  header.write('BM', 0, 'latin1');
  header.writeUInt32LE(54 + pixels.length, 2);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(fields.width ?? width, 18);
  header.writeInt32LE(fields.height ?? height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  return Buffer.concat([header, Buffer.from(pixels)]);
}

// A PNG of 8-bit red, green, blue and alpha; `colour(row, column)` gives
// each pixel as a grey or as [red, green, blue, alpha], row 0 at the top.
function png(width, height, colour) {
  const rows = [];
  for (let row = 0; row < height; row += 1) {
    rows.push(0);
    for (let column = 0; column < width; column += 1) {
      const value = colour(row, column);
      rows.push(...(Array.isArray(value) ? value : [value, value, value, 255]));
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.from(rows))), chunk('IEND', Buffer.alloc(0))]);
}

const GREYS = [0, 128, 192, 255, 64];
const pattern = (row, column) => GREYS[(row * 7 + column * 3) % GREYS.length];
const fixture = (...parts) => fs.readFileSync(path.join(source_dir, ...parts));

// Names, widths, heights, greys and rejections; every fixture a real tool saved.
const cases = [
  { name: 'arrow.bmp', bytes: fixture('examples', 'arrow.bmp') },
  { name: 'greys.bmp', bytes: bitmap(8, 1, (row, column) => GREYS[column % GREYS.length]) },
  { name: 'w16.bmp', bytes: bitmap(16, 3, pattern) },
  { name: 'w32-tall.bmp', bytes: bitmap(32, 128, pattern) },
  { name: 'empty-rows.bmp', bytes: bitmap(8, 0, pattern) },
  { name: 'tank.small.bmp', bytes: bitmap(8, 2, pattern) },
  { name: 'my sprite.bmp', bytes: bitmap(16, 1, pattern) },
  { name: 'spräjt-ß日本.bmp', bytes: bitmap(8, 1, pattern) },
  { name: '.hidden.bmp', bytes: bitmap(8, 1, pattern) },
  { name: '<img src=x onerror=alert(1)>.bmp', bytes: bitmap(8, 1, pattern) },
  { name: 'width-24.bmp', bytes: bitmap(24, 1, pattern) },
  { name: 'rows-129.bmp', bytes: bitmap(8, 129, pattern) },
  { name: 'top-down.bmp', bytes: bitmap(8, 1, pattern, { height: -1 }) },

  { name: 'cut-short.bmp', bytes: bitmap(8, 2, pattern).subarray(0, 54 + 30) },
  { name: 'empty.bmp', bytes: Buffer.alloc(0) },
  ...fs.readdirSync(path.join(source_dir, 'tests', 'fixtures')).filter((name) => name.endsWith('.bmp'))
    .sort().map((name) => ({ name, bytes: fixture('tests', 'fixtures', name) })),
  // An image that the browser decodes opens as the sprite that a 24-bit
  // bitmap of the same pixels (`as`) gives the program, or is refused with
  // the program's message for that bitmap and the pixel or size (`detail`):
  // the arrow as ImageMagick saved it (the PNG with gAMA and cHRM chunks,
  // which a colour correction would act on), and PNGs made here.
  ...['arrow.png', 'arrow.gif', 'arrow.webp']
    .map((name) => ({ name, bytes: fixture('tests', 'fixtures', name), as: fixture('examples', 'arrow.bmp') })),
  { name: 'png.bmp', bytes: fixture('tests', 'fixtures', 'arrow.png'), as: fixture('examples', 'arrow.bmp') },
  { name: 'w32.png', bytes: png(32, 5, pattern), as: bitmap(32, 5, pattern) },
  { name: 'colour.png', bytes: png(8, 2, (row, column) => (row === 1 && column === 3 ? [1, 2, 3, 255] : 0)),
    as: bitmap(8, 2, (row, column) => (row === 1 && column === 3 ? [3, 2, 1] : 0)),
    detail: /row 2, column 4 .*red 1, green 2, blue 3:/ },
  { name: 'clear.png', bytes: png(8, 2, (row, column) => (row === 0 && column === 5 ? [255, 255, 255, 0] : 255)),
    as: bitmap(8, 2, (row, column) => (row === 0 && column === 5 ? [1, 2, 3] : 255)),
    detail: /row 1, column 6 .*is transparent:/ },
  { name: 'w24.png', bytes: png(24, 1, pattern), as: bitmap(24, 1, pattern), detail: /24 by 1 pixels/ },
  { name: 'rows-129.png', bytes: png(8, 129, pattern), as: bitmap(8, 129, pattern), detail: /8 by 129 pixels/ },
  // A PNG that does not decode is no bitmap, as the program says.
  { name: 'broken.png', bytes: Buffer.concat([png(8, 1, pattern).subarray(0, 33), Buffer.from('not a picture')]) },
  // Nor is ImageMagick's cut short, whose header gives a size no sprite
  // has: the file is answered, not its header.
  { name: 'cut-100.png', bytes: fixture('tests', 'fixtures', 'cut-100.png') },
  // C: the arrays, as the program wrote them or in a header; C without
  // them is no bitmap either.
  { name: 'code.c', bytes: fixture('examples', 'arrow.code.c'), as: fixture('examples', 'arrow.bmp'), stem: 'arrow' },
  { name: 'sprites.h', bytes: Buffer.concat([Buffer.from('#pragma once\n/* The arrow. */\n'),
    fixture('examples', 'arrow.code.c')]), as: fixture('examples', 'arrow.bmp'), stem: 'arrow' },
  { name: 'main.c', bytes: Buffer.from('int main(void) {\n  return 0;\n}\n') },
];

// The program's answer for each image, from a copy in a folder of its own,
// where it writes code.c.
const program_dir = () => path.join(work, 'program');
function program_answer(...image_paths) {
  const code_path = path.join(program_dir(), 'code.c');
  fs.rmSync(code_path, { force: true });
  const run = spawnSync(path.join(program_dir(), 'bmp2planes'), image_paths, { stdio: ['ignore', 'pipe', 'pipe'], timeout: SYNC_LIMIT_MS });
  const code = fs.existsSync(code_path) ? fs.readFileSync(code_path) : null;
  return { message: run.stdout.toString('utf8'), code };
}

// What each message means, as the build read it from packaging/messages.txt
// into messages.json beside the page.
const explanations = JSON.parse(fs.readFileSync(path.join(path.dirname(page_file), 'messages.json'), 'utf8'));



const by_name = (name) => cases.find((entry) => entry.name === name);
const named = cases.find((image) => image.name.startsWith('spräjt'));

const page_url = new URL(`file://${path.resolve(page_file)}`).href;
const requests = [];
let browser = null;
let page = null;
let errors = [];

// The page in a new tab of `owner`: the browser, or a context of its own,
// whose storage starts empty.
async function open_page(owner = browser) {
  const opened = await owner.newPage();
  opened.on('request', (request) => requests.push(request.url()));
  const thrown = [];
  opened.on('pageerror', (error) => thrown.push(String(error)));
  // Headless, Chromium's save dialog cannot be shown: here its downloads
  // stand in for it, as Firefox's do, and real_save_test.mjs drives the
  // dialog itself in the browser shown.
  await opened.evaluateOnNewDocument(() => {
    delete window.showSaveFilePicker;
  });
  await opened.goto(page_url);
  await opened.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  return { page: opened, errors: thrown };
}


const answers = (page) => page.evaluate(() => Number(document.documentElement.dataset.answers || '0'));

// Waits for the page's next answer after `act`, and returns what it shows.
async function answer_after(page, act) {
  const before = await answers(page);
  await act();
  await page.waitForFunction((count) => Number(document.documentElement.dataset.answers || '0') > count,
    { timeout: 10000 }, before);
  return page.evaluate(() => {
    const visible = (id) => !document.getElementById(id).hidden;
    const text = (id) => document.getElementById(id).textContent;
    return {
      name: visible('source') ? text('file-name') : null,
      message: visible('rejection') ? text('message') : null,
      explanation: text('explanation'),
      detail: text('detail'),
      code: visible('conversion') ? text('code') : null,
      images: document.querySelectorAll('img').length,
      noted: visible('copied-image'),
    };
  });
}

async function drop(page, files) {
  const payload = files.map((file) => ({ name: file.name, base64: Buffer.from(file.bytes).toString('base64') }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const file of list) {
      const bytes = Uint8Array.from(atob(file.base64), (character) => character.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
}

async function choose(page, paths) {
  const chooser = await page.$('#chooser');
  await chooser.uploadFile(...paths);
}

// A paste of files or of a text on `selector`, as the browser hands it to
// the page. Firefox leaves a scripted event's clipboardData out, so the
// event is given it.
async function paste(page, { files = [], text = null }, selector = 'body') {
  const payload = files.map((file) => ({ name: file.name, base64: Buffer.from(file.bytes).toString('base64') }));
  await page.evaluate((list, pasted, target) => {
    const transfer = new DataTransfer();
    for (const file of list) {
      const bytes = Uint8Array.from(atob(file.base64), (character) => character.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name));
    }
    if (pasted !== null) {
      transfer.setData('text/plain', pasted);
    }
    const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: transfer });
    document.querySelector(target).dispatchEvent(event);
  }, payload, text, selector);
}

// A text dropped on `selector`, or pasted into the box for arrays, as a
// paste there inserts it.
async function drop_text(page, text, selector = 'body') {
  await page.evaluate((dropped, target) => {
    const transfer = new DataTransfer();
    transfer.setData('text/plain', dropped);
    document.querySelector(target).dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, text, selector);
}
async function paste_into_box(page, text) {
  await page.evaluate((pasted) => {
    const box = document.getElementById('arrays');
    box.value = pasted;
    box.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
  }, text);
}

// Waits for a download named `name`, and returns its bytes; it is removed,
// so that the next one of that name is seen anew.
async function downloaded(name) {
  const file = path.join(downloads, name);
  // Firefox puts an empty file under the name at once and writes the bytes
  // into NAME.part, which then takes its place; Chromium writes
  // NAME.crdownload and renames it. The download is whole when the name is
  // there, not empty (no download here is), and neither of those is.
  const done = () => fs.existsSync(file) && fs.statSync(file).size > 0 && !fs.existsSync(`${file}.part`) &&
    !fs.existsSync(`${file}.crdownload`);
  const deadline = Date.now() + 10000;
  while (!done() && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (!done()) {
    return null;
  }
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return bytes;
}

// The program's code.c for `bytes` saved as `name`; null when it refuses it.
function program_code(name, bytes) {
  const folder = fs.mkdtempSync(path.join(work, 'saved-'));
  fs.writeFileSync(path.join(folder, name), bytes);
  return program_answer(path.join(folder, name)).code;
}

const shown_code = (page) => page.evaluate(() => (document.getElementById('conversion').hidden ? null
  : document.getElementById('code').textContent));

// The page shows the program's answer for `image`, and nothing of an earlier one.
function compare(check, shown, image, how) {
  const what = `${image.name} (${how})`;
  check(shown.name === image.name, `${what}: the name shown is ${JSON.stringify(shown.name)}`);
  check(shown.images === 0, `${what}: the name became markup`);
  // A file of the user's has its own pixels, not a browser's copy of them.
  check(!shown.noted, `${what}: says the image was copied from a web page`);
  if (image.expected.code !== null) {
    const bytes = shown.code === null ? null : Buffer.from(shown.code, 'utf8');
    check(bytes !== null && bytes.equals(image.expected.code),
      `${what}: shows ${JSON.stringify(shown.code)}, the program wrote ${JSON.stringify(image.expected.code.toString('utf8'))}`);
    check(shown.message === null, `${what}: also shows the message ${shown.message}`);
  } else {
    check(shown.message === image.expected.message,
      `${what}: shows the message ${JSON.stringify(shown.message)}, the program ${JSON.stringify(image.expected.message)}`);
    check(shown.code === null, `${what}: still shows code`);
    check(shown.explanation === explanations[image.expected.message],
      `${what}: explains the message as ${JSON.stringify(shown.explanation)}`);
  }
  check(image.detail === undefined ? shown.detail === '' : image.detail.test(shown.detail),
    `${what}: says ${JSON.stringify(shown.detail)}`);
}

// The preview's sprite, read back one pixel per image pixel.
async function preview_greys(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('sprite');
    const scale = Number(canvas.dataset.scale);
    const context = canvas.getContext('2d');
    const rows = [];
    for (let y = 0; y < canvas.height / scale; y += 1) {
      const row = [];
      for (let x = 0; x < canvas.width / scale; x += 1) {
        const [red] = context.getImageData(x * scale + scale / 2, y * scale + scale / 2, 1, 1).data;
        row.push(red);
      }
      rows.push(row);
    }
    return rows;
  });
}

// Focus and keys, as a user moves through the page. Forward only, and never
// past the page's end: once the focus has gone to the browser's own
// controls, Firefox's page has lost it, and its keys no longer press buttons.
const tab_to = async (id) => {
  for (let step = 0; step < 40 && (await page.evaluate(() => document.activeElement.id)) !== id; step += 1) {
    await page.keyboard.press('Tab');
  }
  return (await page.evaluate(() => document.activeElement.id)) === id;
};
const press = async (...keys) => {
  for (const key of keys) {
    await page.keyboard.press(key);
  }
};
// The test's own picture of a sprite: rows of greys, white where unset.
// A grey chosen in the palette by its name, a cell of the grid clicked, and
// a width chosen and applied.
async function pick(label) {
  const value = await page.evaluate((wanted) => Array.from(document.querySelectorAll('#palette label'))
    .find((entry) => entry.textContent.includes(wanted)).querySelector('input').value, label);
  await page.click(`#palette input[value="${value}"]`);
}
async function cell_point(row, column) {
  const grid = await page.$('#grid');
  // Choosing a grey can scroll the page: the grid is brought back first.
  await grid.scrollIntoView();
  const box = await grid.boundingBox();
  const cell = Number(await page.evaluate(() => document.getElementById('grid').dataset.cell));
  return { x: box.x + column * cell + cell / 2, y: box.y + row * cell + cell / 2 };
}
async function click_cell(row, column) {
  const point = await cell_point(row, column);
  await page.mouse.click(point.x, point.y);
}
async function change_width(width) {
  await page.select('#width', width);
  await page.click('#change-width');
}
const white_rows = (width, height) => Array.from({ length: height }, () => Array(width).fill(255));
const code_of_greys = (stem, greys) => program_code(`${stem}.bmp`,
  bitmap(greys[0]?.length ?? 8, greys.length, (row, column) => greys[row][column]));
const show = (bytes) => JSON.stringify(bytes === null ? null : Buffer.from(bytes).toString('utf8'));
const same_code = (shown, expected) => shown !== null && expected !== null && Buffer.from(shown, 'utf8').equals(expected);
// The greys the preview shows for `pattern`: any grey but the three is white.
const pattern_greys = (height, width) => Array.from({ length: height }, (_, row) => Array.from({ length: width },
  (__, column) => {
    const grey = pattern(row, column);
    return [0, 128, 192].includes(grey) ? grey : 255;
  }));

for (const image of cases) {
  test(`${image.name}: dropped, chosen and pasted`, checked(async (check) => {
    compare(check, await answer_after(page, () => drop(page, [image])), image, 'dropped');
    compare(check, await answer_after(page, () => choose(page, [image.path])), image, 'chosen');
    compare(check, await answer_after(page, () => paste(page, { files: [image] })), image, 'pasted');
  }));
}

// No file input shows its own "No file chosen" above the result: the
// chooser is opened by a button of the page's.
test('no file input shows', checked(async (check) => {
  check(await page.evaluate(() => Array.from(document.querySelectorAll('input[type=file]'))
    .every((input) => input.getClientRects().length === 0)), 'a file input shows on the page');
}));

// A folder dropped: Firefox hands the page an empty file for it, Chromium
// one it cannot read; the drop's item says it is a folder. The program
// cannot open a folder. A script cannot drop a real folder, so the item
// says so as the browser's would.
const folder = { name: 'folder.bmp' };
test('a folder dropped', checked(async (check) => {
  const shown = await answer_after(page, () => page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([], 'folder.bmp'));
    const event = new DragEvent('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', {
      value: {
        types: ['Files'], files: transfer.files, getData: () => '',
        items: [{ kind: 'file', webkitGetAsEntry: () => ({ isFile: false, isDirectory: true }) }],
      },
    });
    document.body.dispatchEvent(event);
  }));
  compare(check, shown, folder, 'dropped');
}));

// A folder under a bitmap's name, which the program cannot open either:
// the browser cannot read it. Firefox's driver refuses to choose one.
if (which_browser === 'chromium') {
  test('a folder chosen', checked(async (check) => {
    compare(check, await answer_after(page, () => choose(page, [folder.path])), folder, 'chosen');
  }));
}

test('each grey in the preview', checked(async (check) => {
  await answer_after(page, () => drop(page, [by_name('w16.bmp')]));
  const shown = await preview_greys(page);
  const expected = pattern_greys(3, 16);
  check(JSON.stringify(shown) === JSON.stringify(expected),
    `the preview shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
}));

// The set of sprites: its names in order, and one of them taken to edit.
const set_names = () => page.evaluate(() => Array.from(document.querySelectorAll('#set-list span'), (name) => name.textContent));
const select_sprite = (index) => page.click(`#set-list li:nth-child(${index + 1}) button`);

// Several files dropped at once join the set after the sprite on screen,
// in their order, each that the program takes; the others are named with
// the program's message. Two sprites of one name are not saved together.
// The set's .c is each sprite's code.c as the program writes it for its
// bitmap, in the set's order, one line break between them; and a sprite of
// the set saves as its bitmap.
// A set's file reads back as C: a name of other characters in a set of
// several would lose its sprite there, so the set is not saved until it is
// renamed.
test('a set with a name that is not a C name', checked(async (check) => {
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  await answer_after(fresh.page, () => drop(fresh.page, [by_name('w16.bmp'), by_name('arrow.bmp')]));
  const renamed = async (stem) => {
    await fresh.page.focus('#stem');
    await fresh.page.evaluate(() => document.getElementById('stem').select());
    await fresh.page.keyboard.type(stem);
    await fresh.page.keyboard.press('Enter');
    return fresh.page.evaluate(() => ({ names: document.getElementById('set-names').textContent,
      save: document.getElementById('save-set').disabled }));
  };
  const refused = await renamed('my ship');
  check(refused.save && refused.names.includes('"my ship"'), `a set holding "my ship": ${JSON.stringify(refused)}`);
  const taken = await renamed('ship');
  check(!taken.save && taken.names === '', `the set once renamed: ${JSON.stringify(taken)}`);
  await context.close();
}));

test('several files dropped at once join the set, which is saved', checked(async (check) => {
  await new_sprite('base', 8, 1);
  // A sprite after it, which the dropped ones go before.
  await page.click('#add-sprite');
  const before = await set_names();
  await select_sprite(before.indexOf('base'));
  // A refusal in between hides the set, and loses none of it.
  await answer_after(page, () => drop(page, [by_name('width-24.bmp')]));
  const arrow = by_name('arrow.bmp');
  const dropped = [arrow, by_name('width-24.bmp'), by_name('w16.bmp'), by_name('arrow.gif')];
  await answer_after(page, () => drop(page, dropped));
  const at = before.indexOf('base');
  const names = await set_names();
  check(JSON.stringify(names.slice(at, at + 5)) === JSON.stringify(['base', 'arrow', 'w16', 'arrow', before[at + 1]]) &&
    names.length === before.length + 3, `the set after the drop: ${JSON.stringify(names)}`);
  check(same_code(await shown_code(page), arrow.expected.code), 'the first sprite dropped is not the one shown');
  const noted = await page.evaluate(() => ({ note: document.getElementById('set-note').textContent,
    names: document.getElementById('set-names').textContent, save: document.getElementById('save-set').disabled }));
  const refusal = by_name('width-24.bmp').expected.message;
  check(noted.note.includes(`width-24.bmp (${refusal})`), `the refused file is told as ${JSON.stringify(noted.note)}`);
  check(noted.save && noted.names.includes('arrow'), `two sprites named arrow: ${JSON.stringify(noted)}`);
  await select_sprite(at + 3);
  await rename('arrow_gif');
  await page.click('#save-set');
  const saved = await downloaded('sprites.c');
  const all = await set_names();
  const codes = [];
  for (const [index, stem] of all.entries()) {
    await select_sprite(index);
    const shown = await shown_code(page);
    check(shown.includes(`SD${stem}[`), `sprite ${index} shows ${JSON.stringify(shown)}, not ${stem}`);
    codes.push(shown);
  }
  const [base, , w16, gif] = codes.slice(at, at + 4);
  check(same_code(base, code_of_greys('base', white_rows(8, 1))), `base in the set shows ${JSON.stringify(base)}`);
  check(same_code(w16, by_name('w16.bmp').expected.code), `w16 in the set shows ${JSON.stringify(w16)}`);
  const gif_code = program_code('arrow_gif.bmp', fixture('examples', 'arrow.bmp'));
  check(same_code(gif, gif_code), `the GIF renamed in the set shows ${JSON.stringify(gif)}`);
  check(saved !== null && saved.equals(Buffer.from(codes.join('\r\n'), 'utf8')),
    `the set's .c is ${show(saved)}, not its sprites' code.c joined by CR LF`);
  await select_sprite(at + 3);
  await page.click('#save');
  const bitmap_saved = await downloaded('arrow_gif.bmp');
  check(bitmap_saved !== null && same_code(gif, program_code('arrow_gif.bmp', bitmap_saved)),
    `the set's sprite saved as a bitmap gives ${show(bitmap_saved && program_code('arrow_gif.bmp', bitmap_saved))}`);
}));

// On a page with no sprite yet, several files are the whole set.
test('several files dropped on a new page are the set', checked(async (check) => {
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  await answer_after(fresh.page, () => drop(fresh.page, [by_name('w16.bmp'), by_name('arrow.bmp')]));
  const names = await fresh.page.evaluate(() => Array.from(document.querySelectorAll('#set-list span'), (name) => name.textContent));
  check(JSON.stringify(names) === JSON.stringify(['w16', 'arrow']), `the set of a new page: ${JSON.stringify(names)}`);
  await context.close();
}));

// The set's .c, as Save the set writes it (each sprite's code.c from the
// program, joined by CR LF), and the make recipe's files one after another,
// each open the whole set on a new page, pasted or dropped as a file: each
// sprite in its place shows the program's code.c. A set with one pair the
// program would not have written opens none of it, and names that line.
test('a saved set read back opens the same set', checked(async (check) => {
  const members = ['w16.bmp', 'arrow.bmp', 'greys.bmp'].map(by_name);
  const codes = members.map((member) => member.expected.code.toString('utf8'));
  const stems = members.map((member) => member.name.replace(/\.bmp$/, ''));
  for (const [how, text, act] of [
    ['pasted', codes.join('\r\n'), (opened, text) => paste_into_box(opened, text)],
    ['dropped', codes.join('\r\n'), (opened, text) => drop(opened, [{ name: 'sprites.c', bytes: Buffer.from(text, 'utf8') }])],
    ['catted', codes.join(''), (opened, text) => paste(opened, { text })],
  ]) {
    const context = await browser.createBrowserContext();
    const fresh = await open_page(context);
    await answer_after(fresh.page, () => act(fresh.page, text));
    const names = await fresh.page.evaluate(() => Array.from(document.querySelectorAll('#set-list span'), (name) => name.textContent));
    check(JSON.stringify(names) === JSON.stringify(stems), `the set ${how} opens as ${JSON.stringify(names)}`);
    // Over no sprite, as several files on a new page, nothing to undo.
    check(await fresh.page.evaluate(() => document.getElementById('undo').disabled), `the set ${how} leaves a step to undo`);
    for (const [index, member] of members.entries()) {
      await fresh.page.click(`#set-list li:nth-child(${index + 1}) button`);
      const shown = await shown_code(fresh.page);
      check(same_code(shown, member.expected.code), `${how}: ${member.name} in the set shows ${JSON.stringify(shown)}`);
    }
    await context.close();
  }
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  const broken = `${codes[0]}\r\n${codes[1].replace(/0x[0-9a-f]+\}/, '0x1ff}')}\r\n${codes[2]}`;
  const shown = await answer_after(fresh.page, () => paste_into_box(fresh.page, broken));
  check(shown.code === null && /^Line 3: .*too wide/.test(shown.message ?? ''), `a set with a refused pair shows ${JSON.stringify(shown)}`);
  await context.close();
}));

// A duplicate's name stays within the longest name the reader takes back:
// its code.c, opened again, is the same.
test('a duplicate of a sprite of the longest name', checked(async (check) => {
  const longest = 'a'.repeat(1024);
  await answer_after(page, () => drop(page, [{ name: `${longest}.bmp`, bytes: bitmap(8, 1, pattern) }]));
  await page.click('#duplicate-sprite');
  const shown = await shown_code(page);
  check(/SDa+_2\[/.test(shown ?? ''), `the duplicate shows ${JSON.stringify(shown?.slice(0, 40))}`);
  const again = await answer_after(page, () => paste_into_box(page, shown));
  check(again.code === shown, `the duplicate's code.c opened again shows ${JSON.stringify(again.message ?? again.code?.slice(0, 40))}`);
}));

// A sprite duplicated, one added, moved and removed; each sprite keeps its
// own drawing and its own undo while another is edited.
test('the set: duplicate, add, move, remove, each with its own undo', checked(async (check) => {
  await new_sprite('one', 8, 2);
  const start = (await set_names()).indexOf('one');
  const blank = code_of_greys('one_2', white_rows(8, 2));
  await page.click('#duplicate-sprite');
  await click_cell(0, 0);
  const greys = white_rows(8, 2);
  greys[0][0] = 0;
  const drawn = code_of_greys('one_2', greys);
  await page.click('#add-sprite');
  const added = (await set_names())[start + 2];
  await page.click('#move-up');
  let names = await set_names();
  check(JSON.stringify(names.slice(start, start + 3)) === JSON.stringify(['one', added, 'one_2']),
    `after a duplicate, an add and a move up: ${JSON.stringify(names)}`);
  check(/^sprite(_\d+)?$/.test(added), `an added sprite is named ${added}`);
  await select_sprite(start);
  check(same_code(await shown_code(page), code_of_greys('one', white_rows(8, 2))), 'one was drawn on');
  // Drawn on too, between the duplicate's drawing and its undo.
  await click_cell(1, 7);
  const one = white_rows(8, 2);
  one[1][7] = 0;
  await select_sprite(start + 2);
  check(same_code(await shown_code(page), drawn), 'the duplicate lost its drawing');
  await page.click('#undo');
  check(same_code(await shown_code(page), blank), 'Undo on the duplicate did not take its drawing back');
  await page.click('#redo');
  check(same_code(await shown_code(page), drawn), 'Redo on the duplicate did not draw again');
  await select_sprite(start);
  check(same_code(await shown_code(page), code_of_greys('one', one)), 'one lost its drawing');
  await select_sprite(start + 2);
  await page.click('#remove-sprite');
  names = await set_names();
  check(JSON.stringify(names.slice(start, start + 2)) === JSON.stringify(['one', added]) && !names.includes('one_2'),
    `after the duplicate was removed: ${JSON.stringify(names)}`);
}));

// A large set, and undo of the changes to a set, each case on a page of
// its own, whose storage is its own. `act` (a function's body) is run in
// the page, and the time taken to the frame after it, the page's answer
// included, is returned.
async function timed_in_page(opened, act) {
  return opened.evaluate(async (body) => {
    const start = performance.now();
    new Function(body)();
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    return performance.now() - start;
  }, act);
}
const names_on = (opened) => opened.evaluate(() => Array.from(document.querySelectorAll('#set-list span'),
  (name) => name.textContent));

// 1 MB of pairs of the fewest bytes, each its own sprite: 24,338 of them.
// The list holds one page of entries, not an entry for each sprite, which
// took 2.6 s in Chromium and 25 s in Firefox. It opens in 0.14 s here, and
// in up to 3.7 s on two cores with the machine's other work on them. The
// entries are counted after the paste and after each step; the bounds of
// five seconds to open and two for each step after it, to the page's next
// frame, catch a page that stalls, and leave the figures to bench/. The
// steps: a page turned with
// the keys, a sprite picked, renamed, moved, removed, the removal undone,
// and the set saved, which holds every sprite in the set's order.
test('a set of 24,338 sprites opens and is worked on quickly', checked(async (check) => {
  const OPEN_MS = 5000;
  const STEP_MS = 2000;
  const stems = [];
  let text = '';
  for (let n = 0; text.length + `uint8_t SD${n}[]={};uint8_t SL${n}[]={};`.length <= 1_000_000; n += 1) {
    stems.push(String(n));
    text += `uint8_t SD${n}[]={};uint8_t SL${n}[]={};`;
  }
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  await fresh.page.evaluate((given) => { window.pasted = given; }, text);
  const opened = await timed_in_page(fresh.page, `const transfer = new DataTransfer();
    transfer.setData('text/plain', window.pasted);
    const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: transfer });
    document.body.dispatchEvent(event);`);
  check(opened < OPEN_MS, `the set opened in ${opened.toFixed(0)} ms`);
  const range = () => fresh.page.evaluate(() => document.getElementById('set-range').textContent);
  check(await range() === 'Sprites 1 to 50 of 24,338', `the list says ${JSON.stringify(await range())}`);
  const entries = await fresh.page.evaluate(() => document.querySelectorAll('#set-list li').length);
  check(entries === 50, `the list holds ${entries} entries`);
  // The keys: Enter on Next, then Tab to the third entry, Enter.
  await fresh.page.focus('#set-next');
  await fresh.page.keyboard.press('Enter');
  check(await range() === 'Sprites 51 to 100 of 24,338', `after Next the list says ${JSON.stringify(await range())}`);
  const item = await fresh.page.evaluate(() => {
    const first = document.querySelector('#set-list li');
    return [first.getAttribute('aria-posinset'), first.getAttribute('aria-setsize'), first.textContent];
  });
  check(JSON.stringify(item) === '["51","24338","50"]', `the page's first entry is ${JSON.stringify(item)}`);
  for (const key of ['Tab', 'Tab', 'Tab', 'Enter']) {
    await fresh.page.keyboard.press(key);
  }
  check(/^unsigned char SD52\[/.test(await shown_code(fresh.page) ?? ''), `Enter picks ${await shown_code(fresh.page)}`);
  const steps = [
    ['a sprite picked', "document.querySelector('#set-list li:nth-child(4) button').click();"],
    ['renamed', "const stem = document.getElementById('stem'); stem.value = 'renamed'; stem.dispatchEvent(new Event('change'));"],
    ['moved up', "document.getElementById('move-up').click();"],
    ['removed', "document.getElementById('remove-sprite').click();"],
    ['the page before shown', "document.getElementById('set-previous').click();"],
    ['the removal undone', "document.getElementById('undo').click();"],
  ];
  for (const [what, act] of steps) {
    const ms = await timed_in_page(fresh.page, act);
    check(ms < STEP_MS, `${what} in ${ms.toFixed(0)} ms`);
    // A list that made every entry again took a quarter of a second a step,
    // well within the bound: the entries themselves are counted.
    const listed = await fresh.page.evaluate(() => document.querySelectorAll('#set-list li').length);
    check(listed === 50, `after ${what} the list holds ${listed} entries`);
  }
  // The list turns to the sprite that undo brought back.
  const current = await fresh.page.evaluate(() => document.querySelector('#set-list [aria-current="true"]')?.textContent);
  check(await range() === 'Sprites 51 to 100 of 24,338' && current === 'renamed',
    `after the undo the list says ${JSON.stringify(await range())}, with ${JSON.stringify(current)} on screen`);
  // The saved file's bytes, as the page hands them to the browser.
  await fresh.page.evaluate(() => {
    const made = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      window.saved = blob.text();
      return made(blob);
    };
  });
  const saving = await timed_in_page(fresh.page, "document.getElementById('save-set').click();");
  check(saving < STEP_MS, `the set saved in ${saving.toFixed(0)} ms`);
  const saved = await fresh.page.evaluate(async () => Array.from((await window.saved).matchAll(/SD([^[]*)\[/g),
    (found) => found[1]));
  // 53 renamed and moved above 52.
  const expected = [...stems.slice(0, 52), 'renamed', '52', ...stems.slice(54)];
  check(JSON.stringify(saved) === JSON.stringify(expected),
    `the set saved holds ${saved.length} sprites, from ${JSON.stringify(saved.slice(48, 56))}`);
  check(fresh.errors.length === 0, `the page threw: ${fresh.errors.join('; ')}`);
  await context.close();
}));

// The keys turn the list's pages to its end and back, and the focus stays
// on its buttons, where the button pressed goes off at the end.
test('the pages of the list turned to either end by the keys keep the focus', checked(async (check) => {
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  const text = Array.from({ length: 120 }, (_, n) => `uint8_t SD${n}[]={};uint8_t SL${n}[]={};`).join('\n');
  await answer_after(fresh.page, () => paste_into_box(fresh.page, text));
  const focused = () => fresh.page.evaluate(() => document.activeElement.id);
  await fresh.page.focus('#set-next');
  for (const [key, wanted] of [['Enter', 'set-next'], ['Enter', 'set-previous'], [' ', 'set-previous'],
    [' ', 'set-next']]) {
    await fresh.page.keyboard.press(key);
    check(await focused() === wanted, `${JSON.stringify(key)} left the focus on ${JSON.stringify(await focused())}, not ${wanted}`);
  }
  // An entry picked with Enter keeps the focus, on the list made anew.
  await fresh.page.focus('#set-list li:nth-child(3) button');
  await fresh.page.keyboard.press('Enter');
  const picked = await fresh.page.evaluate(() => {
    const focus = document.activeElement;
    return [focus.tagName, focus.getAttribute('aria-current'), focus.tagName === 'BUTTON' ? focus.textContent : ''];
  });
  check(JSON.stringify(picked) === '["BUTTON","true","2"]', `Enter on the third entry left the focus on ${JSON.stringify(picked)}`);
  await context.close();
}));

// A set kept with a sprite on its last page shown comes back with that
// page of the list, and the sprite marked in it.
test('a set reloaded shows the page of the list that holds its sprite', checked(async (check) => {
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  const text = Array.from({ length: 120 }, (_, n) => `uint8_t SD${n}[]={};uint8_t SL${n}[]={};`).join('\n');
  await answer_after(fresh.page, () => paste_into_box(fresh.page, text));
  await fresh.page.click('#set-next');
  await fresh.page.click('#set-next');
  await fresh.page.click('#set-list li:nth-child(10) button');
  await fresh.page.reload();
  await fresh.page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  const shown = await fresh.page.evaluate(() => [document.getElementById('set-range').textContent,
    document.querySelector('#set-list [aria-current="true"]')?.textContent ?? null]);
  check(JSON.stringify(shown) === '["Sprites 101 to 120 of 120","109"]',
    `after a reload the list shows ${JSON.stringify(shown)}`);
  await context.close();
}));

// Each change to the set is one step of undo and of redo, by the keys or
// the buttons, and what the page keeps is the set on screen after either
// and a reload. Each case starts from w16, arrow and greys, with arrow on
// screen; `after` is the set it gives, and `last` the step the reload
// follows. Arrays of several sprites opened over one, pasted or in a
// dropped file, are one step too: the sprite they replaced comes back, and
// the others go.
const KEYS = { undo: [['Control', 'z']], redo: [['Control', 'Shift', 'z'], ['Control', 'y']] };
const pasted_code = (names) => names.map((name) => by_name(name).expected.code.toString('utf8')).join('\r\n');
for (const { what, act, after, by, last } of [
  { what: 'a sprite added', act: (opened) => opened.click('#add-sprite'), after: ['w16', 'arrow', 'sprite', 'greys'],
    by: 'buttons', last: 'redo' },
  { what: 'a sprite duplicated', act: (opened) => opened.click('#duplicate-sprite'),
    after: ['w16', 'arrow', 'arrow_2', 'greys'], by: 'keys', last: 'undo' },
  { what: 'a sprite moved up', act: (opened) => opened.click('#move-up'), after: ['arrow', 'w16', 'greys'],
    by: 'keys', last: 'redo' },
  { what: 'a sprite moved down', act: (opened) => opened.click('#move-down'), after: ['w16', 'greys', 'arrow'],
    by: 'buttons', last: 'undo' },
  { what: 'a sprite renamed', act: async (opened) => {
    await opened.focus('#stem');
    await opened.evaluate(() => document.getElementById('stem').select());
    await opened.keyboard.type('pointer');
    await opened.keyboard.press('Enter');
  }, after: ['w16', 'pointer', 'greys'], by: 'keys', last: 'redo' },
  { what: 'a sprite removed', act: (opened) => opened.click('#remove-sprite'), after: ['w16', 'greys'],
    by: 'buttons', last: 'undo' },
  { what: 'two files dropped', act: (opened) => answer_after(opened, () => drop(opened, [by_name('w16.bmp'),
    by_name('my sprite.bmp')])), after: ['w16', 'arrow', 'w16', 'my sprite', 'greys'], by: 'keys', last: 'undo' },
  { what: 'the arrays of two sprites pasted', act: (opened) => answer_after(opened, () => paste_into_box(opened,
    pasted_code(['w16.bmp', 'greys.bmp']))), after: ['w16', 'w16', 'greys', 'greys'], by: 'buttons', last: 'redo' },
  { what: 'the arrays of one sprite pasted', act: (opened) => answer_after(opened, () => paste(opened,
    { text: pasted_code(['greys.bmp']) })), after: ['w16', 'greys', 'greys'], by: 'keys', last: 'undo' },
  { what: 'a .c of two sprites dropped', act: (opened) => answer_after(opened, () => drop(opened, [{ name: 'two.c',
    bytes: Buffer.from(pasted_code(['greys.bmp', 'w16.bmp']), 'utf8') }])),
  after: ['w16', 'greys', 'w16', 'greys'], by: 'keys', last: 'redo' },
]) {
  test(`${what}: undone and redone, and kept`, checked(async (check) => {
    const context = await browser.createBrowserContext();
    const fresh = await open_page(context);
    const opened = fresh.page;
    await answer_after(opened, () => drop(opened, ['w16.bmp', 'arrow.bmp', 'greys.bmp'].map(by_name)));
    await opened.click('#set-list li:nth-child(2) button');
    check(await opened.evaluate(() => document.getElementById('set-pages').hidden), 'a set of three is given pages');
    // A step left to redo, which the change must clear.
    await opened.click('#move-down');
    await opened.click('#undo');
    // The set's names, the one on screen, and its code.c.
    const set_now = async (shown = opened) => ({ names: await names_on(shown), code: await shown_code(shown),
      current: await shown.evaluate(() => Array.from(document.querySelectorAll('#set-list button'))
        .findIndex((button) => button.getAttribute('aria-current') === 'true')) });
    const before = await set_now();
    await act(opened);
    const done = await set_now();
    check(JSON.stringify(done.names) === JSON.stringify(after), `${what}: the set is ${JSON.stringify(done.names)}`);
    check(await opened.evaluate(() => document.getElementById('redo').disabled), `${what}: a step is left to redo`);
    // Kept at once: a second tab opens the same.
    const same_kept = async (wanted, when) => {
      const second = await open_page(context);
      const kept = await set_now(second.page);
      check(JSON.stringify(kept) === JSON.stringify(wanted), `${what}, ${when}: a second tab shows ${JSON.stringify(kept)}`);
      await second.page.close();
    };
    await same_kept(done, 'done');
    const step = async (which, time) => {
      if (by === 'buttons') {
        await opened.click(`#${which}`);
        return;
      }
      // Off the grid and out of the text fields, where the keys still work.
      await opened.focus('#copy');
      const keys = KEYS[which][time % KEYS[which].length];
      for (const key of keys.slice(0, -1)) {
        await opened.keyboard.down(key);
      }
      await opened.keyboard.press(keys.at(-1));
      for (const key of keys.slice(0, -1).reverse()) {
        await opened.keyboard.up(key);
      }
    };
    const same = (shown, wanted, when) => check(JSON.stringify(shown) === JSON.stringify(wanted),
      `${what}, ${when}: ${JSON.stringify(shown)}, not ${JSON.stringify(wanted)}`);
    await step('undo', 0);
    same(await set_now(), before, 'undone');
    await same_kept(before, 'undone');
    await step('redo', 0);
    same(await set_now(), done, 'redone');
    await same_kept(done, 'redone');
    if (last === 'undo') {
      await step('undo', 1);
      same(await set_now(), before, 'undone again');
    } else {
      await step('undo', 1);
      await step('redo', 1);
      same(await set_now(), done, 'redone again');
    }
    await opened.reload();
    await opened.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
    same(await set_now(), last === 'undo' ? before : done, `then reloaded`);
    check(fresh.errors.length === 0, `the page threw: ${fresh.errors.join('; ')}`);
    await context.close();
  }));
}

// A drag that holds no file is no image's: a text dragged over the page
// shows no outline, and a drop of it, or of nothing, leaves the result.
test('a text dragged or dropped, and a drop of nothing', checked(async (check) => {
  await answer_after(page, () => drop(page, [cases[0]]));
  const outline = (types) => page.evaluate((kinds) => {
    const transfer = new DataTransfer();
    if (kinds.includes('file')) {
      transfer.items.add(new File([new Uint8Array(1)], 'x.bmp'));
    }
    if (kinds.includes('text')) {
      transfer.setData('text/plain', 'a selected text');
    }
    document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    const dragging = document.body.classList.contains('dragging');
    document.body.dispatchEvent(new DragEvent('dragleave', { dataTransfer: transfer, bubbles: true, relatedTarget: null }));
    return dragging;
  }, types);
  check(await outline(['file']) && !(await outline(['text'])), 'the outline shows for a text, or not for a file');
  const answers_before = await answers(page);
  await drop_text(page, 'a selected text');
  await drop(page, []);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200))));
  check(await answers(page) === answers_before && Buffer.from(await shown_code(page) ?? '', 'utf8').equals(cases[0].expected.code),
    'a drop of text or of nothing changed the result');
}));

// A bitmap dropped while an image is still being decoded wins, on screen
// and in the sprite that the next change draws.
test('a bitmap dropped while an image is decoded', checked(async (check) => {
  const image = by_name('arrow.png');
  const later = by_name('w16.bmp');
  await answer_after(page, () => drop(page, [image]).then(() => drop(page, [later])));
  // The image's decoding ends, then the page draws anew.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  await page.evaluate(() => window.dispatchEvent(new Event('resize')));
  const shown = await shown_code(page);
  check(same_code(shown, later.expected.code), `after both drops the page shows ${JSON.stringify(shown)}`);
}));

// A 2 GB file, of which the reader needs the first 12 KB: answered at once.
test('a 2 GB file chosen', checked(async (check) => {
  const large = { name: 'large.bmp', path: path.join(work, 'large.bmp') };
  fs.writeFileSync(large.path, bitmap(32, 128, pattern));
  fs.truncateSync(large.path, 2 ** 31);
  large.expected = program_answer(large.path);
  const started = Date.now();
  compare(check, await answer_after(page, () => choose(page, [large.path])), large, 'chosen, 2 GB');
  check(Date.now() - started < 2000, `the 2 GB file took ${Date.now() - started} ms`);
  fs.rmSync(large.path);
}));

// The download and the copy, of a name that is not ASCII. "Copied." is
// about the copy just made: a download, or the focus moving on, takes it
// away.
test('the download and the copy', checked(async (check) => {
  await answer_after(page, () => drop(page, [named]));
  await page.click('#download');
  const downloaded_code = await downloaded('code.c');
  check(downloaded_code !== null && downloaded_code.equals(named.expected.code),
    'the downloaded code.c is not the program\'s');

  if (which_browser === 'chromium') {
    await browser.defaultBrowserContext().overridePermissions(page_url, ['clipboard-read', 'clipboard-write',
      'clipboard-sanitized-write']);
  }
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '', { timeout: 5000 });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(Buffer.from(copied, 'utf8').equals(named.expected.code), `the copied text is ${JSON.stringify(copied)}`);

  const note = () => page.evaluate(() => document.getElementById('copied').textContent);
  await page.click('#download');
  check(await note() === '', `after a download the page still says ${JSON.stringify(await note())}`);
  await downloaded('code.c');
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '', { timeout: 5000 });
  await page.keyboard.press('Tab');
  check(await note() === '', `after the focus moved the page still says ${JSON.stringify(await note())}`);
}));

// By keyboard alone: Tab goes round the chooser, the code and its
// buttons, in that order, and Enter on the copy button copies.
test('Tab order, and Enter on the copy button', checked(async (check) => {
  await answer_after(page, () => drop(page, [named]));
  await page.focus('#choose');
  const order = ['choose'];
  for (let step = 0; step < 11; step += 1) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  check(order.join(',').includes('choose,arrays,open,new-name,new-width,new-rows,new,code,copy,download'),
    `Tab goes through ${JSON.stringify(order)}`);
  await page.focus('#copy');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '', { timeout: 5000 });
}));

// A cell of the grid on screen, and a click on it.
async function at(row, column) {
  // Choosing a grey can scroll the page: the grid is brought back first.
  const grid = await page.$('#grid');
  await grid.scrollIntoView();
  const box = await grid.boundingBox();
  const cell = Number(await page.evaluate(() => document.getElementById('grid').dataset.cell));
  return { x: box.x + column * cell + cell / 2, y: box.y + row * cell + cell / 2 };
}
async function click(row, column) {
  const point = await at(row, column);
  await page.mouse.click(point.x, point.y);
}
// Keys pressed together: the modifiers held while the last goes down.
async function chord(...keys) {
  const held = keys.slice(0, -1);
  for (const key of held) {
    await page.keyboard.down(key);
  }
  await page.keyboard.press(keys.at(-1));
  for (const key of held.reverse()) {
    await page.keyboard.up(key);
  }
}
// A new sprite from the form, all white.
async function new_sprite(name, width, rows) {
  await page.evaluate((fields) => {
    document.getElementById('new-name').value = fields.name;
    document.getElementById('new-width').value = String(fields.width);
    document.getElementById('new-rows').value = String(fields.rows);
  }, { name, width, rows });
  await answer_after(page, () => page.click('#new'));
}

// The way back. A sprite drawn from the keyboard alone: a new one named,
// sized and started with keys, drawn on the grid, undone, and saved.
test('a sprite drawn from the keyboard', checked(async (check) => {
  await page.focus('#choose');
  check(await tab_to('new-name'), 'Tab does not reach the new sprite\'s name');
  await press('End', ...Array(10).fill('Backspace'));
  await page.keyboard.type('hero');
  await press('Tab');
  await page.keyboard.type('8');
  await press('Tab', 'End', 'Backspace', 'Backspace', 'Backspace');
  await page.keyboard.type('3');
  await answer_after(page, () => press('Enter'));
  check(await tab_to('grid'), 'Tab does not reach the grid');
  // 1 to 4 draw in black, 128, 192 and white; Space in the grey last chosen.
  await press('1', 'ArrowRight', '2', 'ArrowDown', '3', ...Array(6).fill('ArrowRight'), '1',
    'ArrowDown', '2', '4', 'ArrowLeft', '3', 'ArrowLeft', ' ', '1');
  await page.keyboard.down('Control');
  await press('z');
  await page.keyboard.up('Control');
  const greys = white_rows(8, 3);
  greys[0][0] = 0;
  greys[0][1] = 128;
  greys[1][1] = 192;
  greys[1][7] = 0;
  greys[2][6] = 192;
  greys[2][5] = 192;
  const expected = code_of_greys('hero', greys);
  const shown = await shown_code(page);
  check(same_code(shown, expected), `drawn by keys: shows ${JSON.stringify(shown)}, the program ${show(expected)}`);
  check(await tab_to('save'), 'Tab does not reach the save button');
  await press('Enter');
  const saved = await downloaded('hero.bmp');
  check(saved !== null && same_code(shown, program_code('hero.bmp', saved)),
    `the bitmap saved by keys gives ${show(saved && program_code('hero.bmp', saved))}`);
}));

// A sprite drawn with the mouse: clicks, a drag, rows added and removed,
// undo, and saved with a click.
test('a sprite drawn with the mouse', checked(async (check) => {
  await new_sprite('ship', 16, 4);
  const at = cell_point;
  const click = click_cell;
  const greys = white_rows(16, 4);
  await pick('128');
  await click(0, 0);
  greys[0][0] = 128;
  await pick('black');
  const from = await at(1, 2);
  const to = await at(1, 9);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 14 });
  await page.mouse.up();
  for (let column = 2; column <= 9; column += 1) {
    greys[1][column] = 0;
  }
  await pick('192');
  await click(3, 15);
  greys[3][15] = 192;
  await page.click('#add-row');
  greys.push(Array(16).fill(255));
  await pick('black');
  await click(4, 0);
  greys[4][0] = 0;
  await page.click('#remove-row');
  await page.click('#undo');
  const expected = code_of_greys('ship', greys);
  const shown = await shown_code(page);
  check(same_code(shown, expected), `drawn by mouse: shows ${JSON.stringify(shown)}, the program ${show(expected)}`);
  await page.click('#save');
  const saved = await downloaded('ship.bmp');
  check(saved !== null && same_code(shown, program_code('ship.bmp', saved)),
    `the bitmap saved by mouse gives ${show(saved && program_code('ship.bmp', saved))}`);
}));

// The tools, each on a sprite of its own, against the program's code.c for
// the picture the tool must give (`after(start, row, column)`, each grey of
// the new picture), and each one step that a single Undo takes back and
// Redo makes again.
{
  const start = pattern_greys(3, 16);
  // Column 5 black from top to bottom parts the white on its left from
  // that on its right; a fill is side by side only, never through a
  // corner, so the white cell at the top left, walled in by black to its
  // right and below, stays.
  const walled = Array.from({ length: 3 }, (_, row) => Array.from({ length: 16 },
    (__, column) => ([5, row === 0 ? 1 : -1, row === 1 ? 0 : -1].includes(column) ? 0 : 255)));
  walled[1][6] = 128;
  const tools = [
    { tool: 'flip across', act: () => page.click('#flip-across'), after: (greys, row, column) => greys[row][15 - column] },
    { tool: 'flip down', act: () => page.click('#flip-down'), after: (greys, row, column) => greys[2 - row][column] },
    { tool: 'shift left', act: () => page.click('#shift-left'), after: (greys, row, column) => greys[row][(column + 1) % 16] },
    { tool: 'shift right', act: () => page.click('#shift-right'), after: (greys, row, column) => greys[row][(column + 15) % 16] },
    { tool: 'shift up', act: () => page.click('#shift-up'), after: (greys, row, column) => greys[(row + 1) % 3][column] },
    { tool: 'shift down', act: () => page.click('#shift-down'), after: (greys, row, column) => greys[(row + 2) % 3][column] },
    { tool: 'width 8, cropped', width: 8, act: () => change_width('8'), after: (greys, row, column) => greys[row][column] },
    { tool: 'width 32, padded with white', width: 32, act: () => change_width('32'),
      after: (greys, row, column) => (column < 16 ? greys[row][column] : 255) },
    // The cursor moved to row 2 by the keys, which draw nothing there.
    { tool: 'duplicate row 2', height: 4, act: async () => {
      await page.focus('#grid');
      await page.keyboard.press('ArrowDown');
      await page.click('#duplicate-row');
    }, after: (greys, row, column) => greys[row < 2 ? row : row - 1][column], note: /^Row 3\b/ },
    // Grey 192 poured into the white left of the wall at row 2, column 2:
    // the black corner and the right side stay.
    { tool: 'fill', start: walled, act: async () => {
      await pick('192');
      await page.click('#tool-fill');
      await click_cell(1, 2);
      // The later cases draw with the pen in black.
      await page.click('#tool-pen');
      await pick('black');
    }, after: (greys, row, column) => (column < 5 && row + column > 0 && greys[row][column] === 255 ? 192
      : greys[row][column]) },
    // The same from the keys: the cursor moved to row 2, column 3, and Space.
    { tool: 'fill by keys', start: walled, act: async () => {
      await pick('192');
      await page.click('#tool-fill');
      await page.focus('#grid');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press(' ');
      await page.click('#tool-pen');
      await pick('black');
    }, after: (greys, row, column) => (column < 5 && row + column > 0 && greys[row][column] === 255 ? 192
      : greys[row][column]) },
  ];
  for (const { tool, act, after, width = 16, height = 3, note, start: picture = start } of tools) {
    test(`the ${tool} tool, one step to undo`, checked(async (check) => {
      const bytes = bitmap(16, 3, (row, column) => picture[row][column]);
      await answer_after(page, () => drop(page, [{ name: 'tool.bmp', bytes }]));
      const before = await shown_code(page);
      await act();
      const greys = Array.from({ length: height }, (_, row) => Array.from({ length: width },
        (__, column) => after(picture, row, column)));
      const expected = code_of_greys('tool', greys);
      const shown = await shown_code(page);
      check(same_code(shown, expected), `${tool}: shows ${JSON.stringify(shown)}, the program ${show(expected)}`);
      if (note !== undefined) {
        const said = await page.evaluate(() => document.getElementById('row-note').textContent);
        check(note.test(said), `${tool}: the row buttons' row is given as ${JSON.stringify(said)}`);
      }
      await page.click('#undo');
      const undone = await shown_code(page);
      check(undone === before, `${tool}: one Undo gives ${JSON.stringify(undone)}, not ${JSON.stringify(before)}`);
      await page.click('#redo');
      const redone = await shown_code(page);
      check(redone === shown, `${tool}: Redo gives ${JSON.stringify(redone)}`);
    }));
  }
}

// Palette, Undo and Save in view with the top or the foot of the tallest
// sprite's grid, at a desktop's width and on phones; its cells large
// enough to touch.
test('the tools in view beside the tallest grid', checked(async (check) => {
  await answer_after(page, () => drop(page, [by_name('w32-tall.bmp')]));
  for (const [width, height] of [[1200, 800], [360, 640], [320, 640]]) {
    await page.setViewport({ width, height });
    for (const end of ['top', 'foot']) {
      const seen = await page.evaluate((which) => {
        const grid = document.getElementById('grid');
        const box = grid.getBoundingClientRect();
        scrollBy(0, which === 'top' ? box.top : box.bottom - innerHeight);
        const in_view = (id) => {
          const shown = document.getElementById(id).getBoundingClientRect();
          return shown.top >= 0 && shown.bottom <= innerHeight && shown.left >= 0 && shown.right <= innerWidth;
        };
        return { cell: Number(grid.dataset.cell), hidden: ['palette', 'undo', 'save'].filter((id) => !in_view(id)) };
      }, end);
      check(seen.hidden.length === 0, `at ${width} × ${height}, the grid's ${end} in view: ${seen.hidden.join(', ')} out of view`);
      check(seen.cell >= 12, `at ${width} × ${height} a cell is ${seen.cell} px`);
    }
  }
  await page.setViewport({ width: 800, height: 600 });
}));

// Renames the sprite's arrays in place, as a user does: the name field's
// text replaced, then Enter.
async function rename(stem) {
  await page.focus('#stem');
  await page.evaluate(() => document.getElementById('stem').select());
  await page.keyboard.type(stem);
  await page.keyboard.press('Enter');
}

// A sprite is saved under its name when its arrays' names are C names, and
// its bitmap gives the code.c shown. Otherwise Save is not offered, the
// page says why, and the arrays renamed in place save.
async function save_or_rename(check, what, stem, shown) {
  const offered = await page.evaluate(() => ({
    disabled: document.getElementById('save').disabled, note: document.getElementById('save-note').textContent,
  }));
  // C names: letters of any alphabet, digits and _, but no mark that joins
  // a letter, nor a character that shows nothing.
  if (!/^[\p{L}0-9_]+$/u.test(stem)) {
    check(offered.disabled && offered.note.includes(`SD${stem} `) && /Rename/.test(offered.note),
      `${what}: Save of ${JSON.stringify(stem)} is offered as ${JSON.stringify(offered)}`);
    await rename('renamed');
    const renamed = shown.split(`SD${stem}[`).join('SDrenamed[').split(`SL${stem}[`).join('SLrenamed[');
    const shown_renamed = await shown_code(page);
    check(shown_renamed === renamed, `${what}: renamed, shows ${JSON.stringify(shown_renamed)}`);
    await save_or_rename(check, `${what}, renamed`, 'renamed', shown_renamed);
    return;
  }
  check(!offered.disabled && !/cannot/.test(offered.note), `${what}: Save of ${JSON.stringify(stem)} is offered as ${JSON.stringify(offered)}`);
  await page.click('#save');
  const saved = await downloaded(`${stem}.bmp`);
  check(saved !== null && same_code(shown, program_code(`${stem}.bmp`, saved)),
    `${what}: the saved ${stem}.bmp gives ${show(saved && program_code(`${stem}.bmp`, saved))}`);
}

// Sprites opened from the program's code.c, pasted into the box, pasted
// on the page, dropped as text, typed and opened; and two lines of a
// larger file, laid out by hand. Each shows the program's code.c, and its
// saved bitmap gives that code.c again.
{
  // Each text from the program's code.c, which prepare() gets.
  const code_of = (name) => by_name(name).expected.code.toString('utf8');
  const larger = () => `#include "sprites.h"\n/* the arrow */\nextern unsigned char SDarrow[];\n` +
    code_of('arrow.bmp').replace(/\]=\{/g, '] = {\n  ').replace(/,/g, ', ').replace('\r\n', '\n\nint x;\n');
  const pasted = [
    ...['arrow.bmp', 'w16.bmp', 'w32-tall.bmp', 'my sprite.bmp', 'spräjt-ß日本.bmp', 'empty-rows.bmp', 'gimp-rgb888-no-colour-space.bmp',
      'pillow-rgb.bmp']
      .map((name) => ({ name, image: by_name(name), text: () => code_of(name) })),
    { name: 'arrow.bmp in a larger file', image: by_name('arrow.bmp'), text: larger },
  ];
  const ways = [
    ['pasted into the box', (text) => paste_into_box(page, text)],
    ['pasted on the page', (text) => paste(page, { text })],
    ['dropped as text', (text) => drop_text(page, text)],
    ['typed and opened', async (text) => {
      await page.evaluate((typed) => { document.getElementById('arrays').value = typed; }, text);
      await page.click('#open');
    }],
  ];
  for (const [index, { name, image, text: text_of }] of pasted.entries()) {
    const [how, act] = ways[index % ways.length];
    test(`the arrays of ${name}, ${how}, and saved`, checked(async (check) => {
      const text = text_of();
      const what = `${JSON.stringify(text.slice(0, 40))}… ${how}`;
      await answer_after(page, () => act(text));
      const shown = await shown_code(page);
      check(same_code(shown, image.expected.code), `${what}: shows ${JSON.stringify(shown)}`);
      const stem = image.name.slice(0, image.name.indexOf('.'));
      await save_or_rename(check, what, stem, shown);
    }));
  }
}

// Names a browser changes as it saves a file (empty, a space at either
// end, a colon) give no bitmap, whose code.c would differ; each says so. A
// stem that begins with a digit makes C names, and so do letters of other
// alphabets; a zero-width space or a combining accent does not.
for (const [name, stem] of Object.entries({
  '.hidden.bmp': '', ' lead.bmp': ' lead', 'a .bmp': 'a ', 'c:d.bmp': 'c:d', 'arrow (1).bmp': 'arrow (1)',
  '1up.bmp': '1up', 'café.bmp': 'café', 'Ωμέγα_日本2.bmp': 'Ωμέγα_日本2', 'a\u200bb.bmp': 'a\u200bb',
  'cafe\u0301.bmp': 'cafe\u0301',
})) {
  test(`${JSON.stringify(name)}: saved, or renamed first`, checked(async (check) => {
    const image = { name, bytes: bitmap(8, 2, pattern) };
    const shown = await answer_after(page, () => drop(page, [image]));
    check(shown.code !== null && shown.code.includes(`SD${stem}[]={`), `${JSON.stringify(name)} shows ${JSON.stringify(shown.code)}`);
    await save_or_rename(check, `${JSON.stringify(name)} dropped`, stem, shown.code);
  }));
}

// Arrays pasted or dropped into a box that holds others: the new ones open.
test('arrays pasted and dropped into a box that holds others', checked(async (check) => {
  await answer_after(page, () => paste_into_box(page, by_name('arrow.bmp').expected.code.toString('utf8')));
  for (const [how, act] of [
    ['pasted', (text) => paste(page, { text }, '#arrays')],
    ['dropped', (text) => drop_text(page, text, '#arrays')],
  ]) {
    const name = how === 'pasted' ? 'w16.bmp' : 'greys.bmp';
    await answer_after(page, () => act(by_name(name).expected.code.toString('utf8')));
    const shown = await shown_code(page);
    check(same_code(shown, by_name(name).expected.code), `${name}'s arrays ${how} into the box show ${JSON.stringify(shown)}`);
  }
}));

test('a pasted name keeps its space before the [', checked(async (check) => {
  const spaced = 'unsigned char SDa []={0x0f,0xf0};\r\nunsigned char SLa []={0x00,0xff};';
  await answer_after(page, () => paste_into_box(page, spaced));
  check(await shown_code(page) === spaced, `${JSON.stringify(spaced)} shows ${JSON.stringify(await shown_code(page))}`);
}));

// The arrays' greys, white where neither bit is set.
test('the preview of pasted arrays', checked(async (check) => {
  await answer_after(page, () => paste_into_box(page, by_name('w16.bmp').expected.code.toString('utf8')));
  check(JSON.stringify(await preview_greys(page)) === JSON.stringify(pattern_greys(3, 16)), 'the pasted sprite\'s preview');
}));

// Text with no arrays, pasted on the page, is not the page's.
test('a pasted text without arrays', checked(async (check) => {
  const before_paste = await answers(page);
  await paste(page, { text: 'Some notes on the SD card.' });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200))));
  check(await answers(page) === before_paste, 'a pasted text without arrays changed the result');
}));

// Arrays the program would not have written: each says what is wrong.
for (const [text, said] of [
  ['unsigned char SDa[]={0x01};', /SL/],
  ['unsigned char SDa[]={0x01,0x02};\r\nunsigned char SLa[]={0x01};', /numbers of rows/],
  ['unsigned char SDa[]={0x100};\r\nunsigned char SLa[]={0x01};', /too wide/],
  ['int SDa[]={0x01};\r\nint SLa[]={0x01};', /type/],
  ['a few words', /No SD or SL array/],
]) {
  test(`refused: ${JSON.stringify(text)}`, checked(async (check) => {
    const shown = await answer_after(page, async () => {
      await page.evaluate((typed) => { document.getElementById('arrays').value = typed; }, text);
      await page.click('#open');
    });
    check(said.test(shown.message ?? '') && shown.code === null, `${JSON.stringify(text)} shows ${JSON.stringify(shown)}`);
  }));
}

// A paste far past the reader's limit is refused by its length, and the
// module, whose memory is fixed, still reads the next one.
test('24 MB of arrays pasted, then the arrow', checked(async (check) => {
  const shown = await answer_after(page, async () => {
    await page.evaluate(() => { document.getElementById('arrays').value = 'SD[]={'.repeat(4_000_000); });
    await page.click('#open');
  });
  check(/bytes of text/.test(shown.message ?? '') && shown.code === null, `24 MB shows ${JSON.stringify(shown)}`);
  await answer_after(page, () => paste_into_box(page, by_name('arrow.bmp').expected.code.toString('utf8')));
  check(same_code(await shown_code(page), by_name('arrow.bmp').expected.code), 'the arrow after 24 MB');
}));

// A paste into the box is answered before the box is filled: 50 MB is
// refused by its length within 2 s and never put in the box, and 1 MB of
// arrays on many lines opens within 200 ms, from the handler to the frame
// drawn with the answer, and stays out of the box, which would take seconds
// to lay it out; 9,999 lines go into the box in the frames after.
test('50 MB and 1 MB of many lines pasted into the box', checked(async (check) => {
  const timed = (text) => page.evaluate((pasted) => new Promise((resolve) => {
    const box = document.getElementById('arrays');
    box.value = '';
    const transfer = new DataTransfer();
    transfer.setData('text/plain', pasted);
    const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: transfer });
    const start = performance.now();
    box.dispatchEvent(event);
    requestAnimationFrame(() => {
      // What the frame shows: the answer, and the box not yet filled.
      const answer = { message: document.getElementById('message').textContent,
        detail: document.getElementById('detail').textContent, shown: !document.getElementById('conversion').hidden,
        length_then: box.value.length };
      // A timer set in a frame's callback runs once that frame is drawn.
      setTimeout(() => {
        const ms = performance.now() - start;
        setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() =>
          resolve({ ...answer, ms, laid_out_ms: performance.now() - start, length: box.value.length,
            hint: box.placeholder }))), 100);
      });
    });
  }), text);
  const arrow = by_name('arrow.bmp').expected.code.toString('utf8');
  const lines = `${'\n'.repeat((1 << 20) - arrow.length - 1)}${arrow}`;
  const fewer = `${'\n'.repeat(9998)}${arrow}`;
  const huge = 'SD[]={'.repeat(50_000_000 / 6);
  for (let run = 0; run < 2; run += 1) {
    const refused = await timed(huge);
    check(refused.ms < 2000 && /bytes of text/.test(refused.message) && /not put in the box/.test(refused.detail) &&
      refused.length_then === 0 && refused.length === 0, `50 MB: ${JSON.stringify(refused)}`);
    const opened = await timed(lines);
    check(opened.ms < 200 && opened.shown && opened.length === 0 && /not put in the box.*10,000 lines/.test(opened.hint),
      `1 MB of lines: ${JSON.stringify(opened)}`);
    const boxed = await timed(fewer);
    check(boxed.ms < 200 && boxed.shown && boxed.length_then === 0 && boxed.length === fewer.replace(/\r\n/g, '\n').length &&
      boxed.hint === '', `${fewer.length} bytes of lines: ${JSON.stringify({ ...boxed, length: boxed.length })}`);
    console.log(`${which_browser}: 50 MB refused in ${refused.ms.toFixed(0)} ms, 1 MB of lines opened in ${opened.ms.toFixed(0)} ms ` +
      `(${opened.laid_out_ms.toFixed(0)} ms with 100 ms waited); 9,999 lines opened in ${boxed.ms.toFixed(0)} ms, ` +
      `put in the box and laid out ${boxed.laid_out_ms.toFixed(0)} ms after the paste, with 100 ms waited`);
  }
  check(same_code(await shown_code(page), by_name('arrow.bmp').expected.code), 'the arrow after 1 MB of lines');
}));

// Each text pasted or dropped is read once: the module's input is filled
// once for it, whether it holds arrays or not.
test('a paste or a drop of text is read once', checked(async (check) => {
  const counted = await browser.createBrowserContext();
  try {
    const opened = await counted.newPage();
    const thrown = [];
    opened.on('pageerror', (error) => thrown.push(String(error)));
    await opened.evaluateOnNewDocument(() => {
      let factory = null;
      window.texts_given = 0;
      Object.defineProperty(window, 'bmp2planesModule', {
        configurable: true,
        set(made) { factory = made; },
        get() {
          return async (...options) => {
            const module = await factory(...options);
            // The module sets its exports again once it runs.
            let given = module._page_input;
            Object.defineProperty(module, '_page_input', {
              get: () => (length) => { window.texts_given += 1; return given(length); },
              set: (made) => { given = made; },
            });
            return module;
          };
        },
      });
    });
    await opened.goto(page_url);
    await opened.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
    const arrow = by_name('arrow.bmp').expected.code.toString('utf8');
    for (const [how, act] of [
      ['arrays pasted on the page', () => paste(opened, { text: arrow })],
      ['arrays pasted into the box', () => paste(opened, { text: arrow }, '#arrays')],
      ['arrays dropped on the page', () => drop_text(opened, arrow)],
      ['a note pasted on the page', () => paste(opened, { text: 'Some notes on the SD card.' })],
      ['a note dropped on the page', () => drop_text(opened, 'Some notes on the SD card.')],
    ]) {
      const before_act = await opened.evaluate(() => window.texts_given);
      await act();
      await opened.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
      const given = await opened.evaluate(() => window.texts_given) - before_act;
      check(given === 1, `${how}: read ${given} times`);
    }
    check(thrown.length === 0, `errors: ${thrown.join(' ')}`);
  } finally {
    await counted.close();
  }
}));

// Undo and redo from the keys wherever the focus is, but in a text field,
// whose keys are its own.
test('undo and redo keys, with the focus off the grid', checked(async (check) => {
  await new_sprite('keys', 8, 2);
  const greys = white_rows(8, 2);
  const blank = code_of_greys('keys', greys);
  await click(1, 2);
  greys[1][2] = 0;
  const drawn = code_of_greys('keys', greys);
  const shows = async (expected, what) => {
    const shown = await shown_code(page);
    check(same_code(shown, expected), `${what}: shows ${JSON.stringify(shown)}, the program ${show(expected)}`);
  };
  await page.focus('#copy');
  await chord('Control', 'z');
  await shows(blank, 'Ctrl+Z on a button');
  await chord('Control', 'Shift', 'z');
  await shows(drawn, 'then Ctrl+Shift+Z');
  await chord('Control', 'z');
  await page.focus('#palette input');
  await chord('Control', 'y');
  await shows(drawn, 'Ctrl+Z, then Ctrl+Y on the palette');
  await page.focus('#arrays');
  await chord('Control', 'z');
  await shows(drawn, 'Ctrl+Z in the box for arrays');
}));

// A sprite that a file, arrays or a new one replaced comes back with undo,
// as it was, from where it came.
test('a replaced sprite comes back with undo', checked(async (check) => {
  const arrow = by_name('arrow.bmp');
  const w16 = by_name('w16.bmp');
  await answer_after(page, () => drop(page, [arrow]));
  await answer_after(page, () => paste_into_box(page, w16.expected.code.toString('utf8')));
  await new_sprite('third', 32, 1);
  const shows = async (expected, source, what) => {
    const shown = await page.evaluate(() => ({ code: document.getElementById('code').textContent,
      source: document.getElementById('source').hidden ? null : document.getElementById('file-name').textContent }));
    check(same_code(shown.code, expected) && shown.source === source, `${what}: shows ${JSON.stringify(shown)}`);
  };
  await page.focus('#choose');
  await chord('Control', 'z');
  await shows(w16.expected.code, null, 'the new sprite undone');
  await chord('Control', 'z');
  await shows(arrow.expected.code, 'arrow.bmp', 'the pasted arrays undone');
  await page.click('#redo');
  await shows(w16.expected.code, null, 'redone');
}));

// Renamed in place: the code follows, undo takes the old name back.
test('the arrays renamed in place', checked(async (check) => {
  await answer_after(page, () => drop(page, [by_name('arrow.bmp')]));
  await rename('pointer');
  const shown = await shown_code(page);
  check(shown === by_name('arrow.bmp').expected.code.toString('utf8').replaceAll('arrow', 'pointer'),
    `renamed, shows ${JSON.stringify(shown)}`);
  await page.click('#undo');
  check(same_code(await shown_code(page), by_name('arrow.bmp').expected.code), 'the rename undone');
}));

// The whole set is kept across a reload, in its order, each sprite as it
// was; a kept set that is not such a set is left out, and the sprite on
// screen alone comes back.
test('the set kept across a reload', checked(async (check) => {
  await new_sprite('first', 8, 1);
  await page.click('#duplicate-sprite');
  await click_cell(0, 3);
  const set_codes = async () => {
    const codes = [];
    for (const index of (await set_names()).keys()) {
      await select_sprite(index);
      codes.push(await shown_code(page));
    }
    return codes;
  };
  const names = await set_names();
  const before_reload = await set_codes();
  await select_sprite(names.indexOf('first_2'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  const after_names = await set_names();
  check(JSON.stringify(after_names) === JSON.stringify(names), `after a reload the set is ${JSON.stringify(after_names)}`);
  const shown = await shown_code(page);
  check(/SDfirst_2\[/.test(shown ?? ''), `after a reload the page shows ${JSON.stringify(shown)}, not first_2`);
  const after_reload = await set_codes();
  check(JSON.stringify(after_reload) === JSON.stringify(before_reload),
    `after a reload the set's sprites are ${JSON.stringify(after_reload)}, not ${JSON.stringify(before_reload)}`);
  await page.evaluate(() => localStorage.setItem('bmp2planes set', '{"current":0,"others":[null,{"stem":"a","width":24,"picture":[]}]}'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  const alone = await set_names();
  check(alone.length === 1, `with a set of a width 24 stored, the set is ${JSON.stringify(alone)}`);
}));

// The work is kept across a reload of the page from disk; a page in a
// browser context of its own, with storage of its own, starts with none.
test('the sprite kept across a reload', checked(async (check) => {
  await new_sprite('kept', 16, 3);
  await click(2, 15);
  await rename('kept_too');
  const before_reload = await shown_code(page);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  const after_reload = await shown_code(page);
  check(after_reload === before_reload && /SDkept_too/.test(after_reload ?? ''),
    `after a reload the page shows ${JSON.stringify(after_reload)}, not ${JSON.stringify(before_reload)}`);
  // What the page did not store is no sprite.
  for (const stored of ['not JSON', '{"stem":1,"width":8,"picture":[]}', '{"stem":"a","width":24,"picture":[]}']) {
    await page.evaluate((value) => localStorage.setItem('bmp2planes sprite', value), stored);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
    check(await shown_code(page) === null, `with ${stored} stored the page shows ${JSON.stringify(await shown_code(page))}`);
  }
  if (which_browser === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
}));

// No sideways scroll from 320 px up, with the largest sprite and its grid
// open; on a phone its preview fits the screen.
test('no sideways scroll, and the preview fits a phone', checked(async (check) => {
  await answer_after(page, () => drop(page, [by_name('w32-tall.bmp')]));
  for (const [width, height] of [[320, 640], [390, 844], [768, 1024]]) {
    await page.setViewport({ width, height });
    const fits = await page.evaluate(() => {
      const root = document.documentElement;
      const preview = document.getElementById('preview').getBoundingClientRect();
      return { wide: root.scrollWidth, room: root.clientWidth, preview_height: preview.height, window_height: innerHeight };
    });
    check(fits.wide <= fits.room, `at ${width} px the page is ${fits.wide} px wide`);
    check(fits.preview_height <= fits.window_height, `at ${width} × ${height} the preview is ${fits.preview_height} px high`);
  }
  await page.setViewport({ width: 800, height: 600 });
}));

// Drawing by touch on a phone, with the protocol's own touches (puppeteer's
// touchscreen: CDP's touch events in Chromium, WebDriver BiDi's touch
// pointer in Firefox), in a tab of its own at a phone's width, with the
// top of the tallest sprite's grid 200 px down the window, the rest below. Chromium also
// takes the device's viewport (a phone's meta viewport and scale); Firefox's
// driver cannot, and has the window's width. One finger's stroke draws
// every cell on its line and moves nothing on screen; a long press draws
// its cell and selects nothing; a second finger takes the first one's
// stroke back and the two move the grid, so that its last column can be
// reached, and zoom it; and the row buttons and tools answer a tap.
async function open_phone(width) {
  const context = await browser.createBrowserContext();
  const phone = await context.newPage();
  const thrown = [];
  phone.on('pageerror', (error) => thrown.push(String(error)));
  if (which_browser === 'chromium') {
    await phone.setViewport({ width, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  }
  await phone.goto(page_url);
  if (which_browser !== 'chromium') {
    await phone.setViewport({ width, height: 740 });
  }
  await phone.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  return { context, phone, thrown };
}

// Where the grid and the page stand, the grid's cells shown not white
// (row,column), its rows, and the preview's scale.
const phone_view = (phone) => phone.evaluate(() => {
  const grid = document.getElementById('grid');
  const box = grid.getBoundingClientRect();
  const cell = Number(grid.dataset.cell);
  const pixels = grid.getContext('2d').getImageData(0, 0, grid.width, grid.height).data;
  const drawn = [];
  for (let row = 0; row < grid.height / cell; row += 1) {
    for (let column = 0; column < grid.width / cell; column += 1) {
      if (pixels[(Math.floor((row + 0.5) * cell) * grid.width + Math.floor((column + 0.5) * cell)) * 4] !== 255) {
        drawn.push(`${row},${column}`);
      }
    }
  }
  return { left: box.left + grid.clientLeft, top: box.top + grid.clientTop, cell,
    zoom: visualViewport.scale, preview: document.getElementById('sprite').dataset.scale, drawn,
    selected: String(getSelection()), height: grid.height / cell };
});
const cell_centre = (view, row, column) => ({ x: view.left + (column + 0.5) * view.cell, y: view.top + (row + 0.5) * view.cell });

test('drawing by touch on a phone', checked(async (check) => {
  for (const width of [360, 320]) {
    const { context, phone, thrown } = await open_phone(width);
    await phone.evaluate(() => {
      document.getElementById('new-name').value = 'touched';
      document.getElementById('new-width').value = '32';
      document.getElementById('new-rows').value = '128';
      document.getElementById('new').click();
      scrollBy(0, document.getElementById('grid').getBoundingClientRect().top - 200);
    });
    const start = await phone_view(phone);
    // Rows 0 to 25 are in view, above the tools at the window's foot; a
    // grid's focus that scrolled it into view would move it.
    const at = (row, column) => cell_centre(start, row, column);
    const step = (id, times) => phone.evaluate((button, count) => {
      for (let done = 0; done < count; done += 1) {
        document.getElementById(button).click();
      }
    }, id, times);
    const moved = (view) => `the grid at ${view.left}, ${view.top}, not ${start.left}, ${start.top}, zoomed ${view.zoom}`;

    // A fast stroke: across a row and down a column, each in one move.
    let finger = await phone.touchscreen.touchStart(at(5, 1).x, at(5, 1).y);
    await finger.move(at(5, 20).x, at(5, 20).y);
    await finger.move(at(20, 20).x, at(20, 20).y);
    await finger.end();
    const line = [...Array.from({ length: 20 }, (_, index) => `5,${index + 1}`),
      ...Array.from({ length: 15 }, (_, index) => `${6 + index},20`)];
    let view = await phone_view(phone);
    check(JSON.stringify(view.drawn.toSorted()) === JSON.stringify(line.toSorted()),
      `at ${width} px a touch stroke drew ${view.drawn.join(' ')}`);
    check(view.left === start.left && view.top === start.top && view.zoom === 1, `at ${width} px the stroke moved ${moved(view)}`);
    check(view.preview === start.preview, `at ${width} px the preview's scale went from ${start.preview} to ${view.preview}`);

    // A long press draws its cell, and selects nothing.
    finger = await phone.touchscreen.touchStart(at(10, 5).x, at(10, 5).y);
    await pause(1000);
    await finger.end();
    view = await phone_view(phone);
    check(view.drawn.length === line.length + 1 && view.drawn.includes('10,5'),
      `at ${width} px a long press drew ${view.drawn.length - line.length} cells`);
    check(view.selected === '' && view.left === start.left && view.top === start.top,
      `at ${width} px a long press selected ${JSON.stringify(view.selected)} or moved ${moved(view)}`);
    // Undone, so that there is a redo, which a stroke taken back must keep.
    await step('undo', 1);
    const pressed = (await phone_view(phone)).drawn;

    // Two fingers: the first draws, the second takes that back, and the two
    // move the grid as far as their midpoint goes: left to its last column,
    // and 60 px up. The driver moves a finger only within the window.
    finger = await phone.touchscreen.touchStart(at(15, 14).x, at(15, 14).y);
    await finger.move(at(15, 22).x, at(15, 22).y);
    const second = await phone.touchscreen.touchStart(at(25, 22).x, at(25, 22).y);
    await finger.move(at(15, 22).x - 200, at(15, 22).y - 60);
    await second.move(at(25, 22).x - 200, at(25, 22).y - 60);
    await finger.end();
    await second.end();
    view = await phone_view(phone);
    check(JSON.stringify(view.drawn) === JSON.stringify(pressed),
      `at ${width} px two fingers left ${view.drawn.filter((cell) => !pressed.includes(cell)).join(' ')} drawn`);
    // Nor does the stroke taken back leave a step to undo: two steps back is
    // the blank sprite.
    await step('redo', 1);
    check((await phone_view(phone)).drawn.includes('10,5'), `at ${width} px two fingers lost the redo`);
    await step('undo', 2);
    check((await phone_view(phone)).drawn.length === 0, `at ${width} px two fingers left a step to undo`);
    await step('redo', 2);
    const last_column = cell_centre(view, 10, 31);
    check(Math.abs(view.top - (start.top - 60)) <= 1 && last_column.x < width - 10 && view.zoom === 1,
      `at ${width} px two fingers moved the grid to ${view.left}, ${view.top}, zoomed ${view.zoom}`);
    // The driver refuses a touch outside the window.
    if (last_column.x < width) {
      await phone.touchscreen.tap(last_column.x, last_column.y);
    }
    view = await phone_view(phone);
    check(view.drawn.includes('10,31'), `at ${width} px a tap on the last column, moved into view, drew nothing there`);

    // Two fingers spread from 60 to 120 px apart: twice the cells' size,
    // with the same cell under their midpoint, and nothing drawn.
    const middle = { x: Math.round(width / 2), y: Math.round(view.top + 15.5 * view.cell) };
    const under = (shown) => [Math.floor((middle.x - shown.left) / shown.cell), Math.floor((middle.y - shown.top) / shown.cell)];
    const before_pinch = view;
    finger = await phone.touchscreen.touchStart(middle.x, middle.y - 30);
    const other = await phone.touchscreen.touchStart(middle.x, middle.y + 30);
    await finger.move(middle.x, middle.y - 60);
    await other.move(middle.x, middle.y + 60);
    await finger.end();
    await other.end();
    view = await phone_view(phone);
    check(view.cell === 2 * before_pinch.cell && JSON.stringify(under(view)) === JSON.stringify(under(before_pinch)),
      `at ${width} px a pinch gave cells of ${view.cell} px, with cell ${under(view)} under it, not ${under(before_pinch)}`);
    check(JSON.stringify(view.drawn) === JSON.stringify(before_pinch.drawn), `at ${width} px a pinch drew`);

    // The tools in the bar at the window's foot, and the row buttons below
    // the grid, each tapped where it shows.
    const tap = async (id) => {
      const point = await phone.evaluate((wanted) => {
        const shown = document.getElementById(wanted);
        shown.scrollIntoView({ block: 'center' });
        const box = shown.getBoundingClientRect();
        const x = box.left + box.width / 2;
        const y = box.top + box.height / 2;
        return { x, y, on_top: shown.contains(document.elementFromPoint(x, y)) };
      }, id);
      check(point.on_top, `at ${width} px #${id} is covered where it shows`);
      await phone.touchscreen.tap(point.x, point.y);
    };
    await tap('remove-row');
    check((await phone_view(phone)).height === 127, `at ${width} px a tap on Remove the row did not remove it`);
    await tap('grey-1');
    check(await phone.evaluate(() => document.getElementById('grey-1').checked), `at ${width} px a tap chose no grey`);
    await tap('undo');
    view = await phone_view(phone);
    check(view.height === 128 && view.drawn.includes('10,31'), `at ${width} px a tap on Undo gave ${view.height} rows`);
    check(thrown.length === 0, `at ${width} px the page threw: ${thrown.join('; ')}`);
    await context.close();
  }
}));

// Two fingers that move together without spreading scroll and keep the
// cells' size, where the fit falls between two zooms: a sprite 16 wide on
// a phone of 360 px has cells of about 20 px, between 16 and 24.
test('two fingers moved together keep a fit between two zooms', checked(async (check) => {
  const { context, phone, thrown } = await open_phone(360);
  await phone.evaluate(() => {
    document.getElementById('new-name').value = 'moved';
    document.getElementById('new-width').value = '16';
    document.getElementById('new-rows').value = '64';
    document.getElementById('new').click();
    scrollBy(0, document.getElementById('grid').getBoundingClientRect().top - 200);
  });
  const start = await phone_view(phone);
  const zoom = () => phone.evaluate(() => document.getElementById('zoom').value);
  check(![8, 12, 16, 24, 32, 48].includes(start.cell), `the fit gave cells of ${start.cell} px, one of the zooms`);
  const y = Math.round(start.top + 100);
  const first = await phone.touchscreen.touchStart(140, y);
  const second = await phone.touchscreen.touchStart(220, y);
  await first.move(140, y - 30);
  await second.move(220, y - 30);
  await first.end();
  await second.end();
  const view = await phone_view(phone);
  check(view.cell === start.cell && await zoom() === 'fit' && Math.abs(view.top - (start.top - 30)) <= 1 &&
    view.left === start.left, `two fingers moved 30 px up gave cells of ${view.cell} px, not ${start.cell}, ` +
    `the zoom ${await zoom()}, and the grid at ${view.left}, ${view.top}, not ${start.left}, ${start.top - 30}`);
  check(view.drawn.length === 0 && thrown.length === 0, `they drew ${view.drawn.join(' ')}; the page threw ${thrown.join('; ')}`);
  await context.close();
}));

// After the cases above, before the checker, which loads a font of its own.
// Only its own file, the blob the download made from its text, and data:
// URLs, which reach nothing outside (Firefox loads a font of its own from
// one); Firefox's log leaves out the file:// page itself.
test('no error, and no request but the page\'s own', checked(async (check) => {
  check(errors.length === 0, `the page threw: ${errors.join('; ')}`);
  const foreign = requests.filter((url) => url !== page_url && !/^(blob|data):/.test(url));
  check(foreign.length === 0, `the page asked for ${foreign.join(', ')}`);
  if (which_browser === 'chromium') {
    check(requests.includes(page_url), `the request log missed the page itself: ${requests.join(', ')}`);
  }
}));

// The checker with no sprite, on a result, a drawn sprite and a
// rejection, and in dark mode where the driver can ask for it (Chromium's):
// no violation, and nothing on the code to review.
async function axe_check(check, checked_page, when) {
  await checked_page.evaluate(axe_source);
  const results = await checked_page.evaluate(async () => {
    const found = await window.axe.run(document);
    return {
      violations: found.violations.map((violation) => `${violation.id}: ${violation.help}`),
      on_code: found.incomplete.filter((entry) => entry.nodes.some((node) => node.target.includes('#code')))
        .map((entry) => entry.id),
    };
  });
  check(results.violations.length === 0, `axe-core, ${when}: ${results.violations.join('; ')}`);
  check(results.on_code.length === 0, `axe-core, ${when}, would have the code reviewed: ${results.on_code.join(', ')}`);
}
test('axe-core with no sprite', checked(async (check) => {
  const context = await browser.createBrowserContext();
  const fresh = await open_page(context);
  check(await fresh.page.evaluate(() => document.getElementById('conversion').hidden), 'a new page shows a sprite');
  await axe_check(check, fresh.page, 'with no sprite');
  await context.close();
}));
for (const image of [named, by_name('width-24.bmp')]) {
  test(`axe-core after ${image.name}`, checked(async (check) => {
    await answer_after(page, () => drop(page, [image]));
    await axe_check(check, page, `after ${image.name}`);
  }));
}
test('axe-core with a new sprite', checked(async (check) => {
  await answer_after(page, () => page.click('#new'));
  await page.focus('#grid');
  await axe_check(check, page, 'with a new sprite');
}));
if (which_browser === 'chromium') {
  test('axe-core in dark mode', checked(async (check) => {
    await answer_after(page, () => page.click('#new'));
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(background !== 'rgb(255, 255, 255)', `in dark mode the page is ${background}`);
    await axe_check(check, page, 'in dark mode');
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  }));
}

// What the cases need: a folder of the run's own, with a home for the
// browser, its downloads, a copy of the program, which writes code.c beside
// itself, each image as a file and the program's answer for it. The
// watchdog starts first.
function prepare() {
  work = fs.mkdtempSync(path.join(os.tmpdir(), `page-${which_browser}-`));
  watch = watchdog(TIME_LIMIT_MS, () => fs.rmSync(work, { recursive: true, force: true }));
  watch.at('preparing the images');
  downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  home = own_home(path.join(work, 'home'));
  fs.mkdirSync(program_dir());
  fs.copyFileSync(program, path.join(program_dir(), 'bmp2planes'));
  fs.chmodSync(path.join(program_dir(), 'bmp2planes'), 0o755);
  const images = path.join(work, 'images');
  fs.mkdirSync(images);
  for (const [index, image] of cases.entries()) {
    // One folder each, so that names that differ only in case stay apart.
    image.path = path.join(images, String(index), image.name);
    fs.mkdirSync(path.dirname(image.path));
    fs.writeFileSync(image.path, image.bytes);
    if (image.as === undefined) {
      image.expected = program_answer(image.path);
    } else {
      // The same pixels as a bitmap, under a name that gives the same arrays.
      const same = path.join(images, String(index), 'as', image.stem === undefined ? image.name : `${image.stem}.bmp`);
      fs.mkdirSync(path.dirname(same));
      fs.writeFileSync(same, image.as);
      image.expected = program_answer(same);
    }
  }
  folder.path = path.join(work, 'folder.bmp');
  fs.mkdirSync(folder.path);
  folder.expected = program_answer(folder.path);
}

// The hooks last: an error in the lines above, before any is registered,
// leaves no browser running and no folder behind.
before(async () => {
  prepare();
  watch.at(`launching ${which_browser}`);
  browser = await puppeteer.launch({
    browser: which_browser === 'chromium' ? 'chrome' : 'firefox',
    executablePath: executable,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    env: { ...process.env, ...home },
    // The browser's own process group is ended at the end.
    args: which_browser === 'chromium' ? sandbox_args() : [],
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      // The downloads panel would take the focus from the page.
      'browser.download.alwaysOpenPanel': false,
      'dom.events.testing.asyncClipboard': true,
    },
  });
  watch.started(browser.process()?.pid);
  watch.at('opening the page');
  ({ page, errors } = await open_page());
  if (which_browser === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
});

beforeEach((context) => watch?.at(`in "${context.name}"`));

after(async () => {
  watch?.at('closing the browser');
  await at_most(10000, browser?.close());
  watch?.stop();
  if (work !== null) {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
