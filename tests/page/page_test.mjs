// The page, opened from disk in a headless browser, against the console
// program: each image of the table is dropped on the page and chosen with
// its file chooser, and the page must show the program's code.c, byte for
// byte, or its message. Then two files at once, the download, the copy, the
// keyboard, the accessibility checker and the request log.
//   node page_test.mjs chromium|firefox PAGE PROGRAM SOURCE_DIR
// Exits 77 (skipped) when the browser is missing, except in CI.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import puppeteer from 'puppeteer-core';

const [which_browser, page_file, program, source_dir] = process.argv.slice(2);
const axe_source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// Below CTest's limit, so that the browser is ended here, not left behind.
const TIME_LIMIT_MS = 240000;

function find_program(name) {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

const executable_name = which_browser === 'chromium' ? 'chromium' : 'firefox-esr';
const executable = find_program(executable_name);
if (executable === null) {
  // CTest says whether this is CI, as the build tree was configured.
  if (process.env.BMP2PLANES_CI === 'ON') {
    console.error(`CI needs ${executable_name}, which is not installed`);
    process.exit(1);
  }
  console.log(`Skipping the page in ${which_browser}: ${executable_name} is not installed`);
  process.exit(77);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), `page-${which_browser}-`));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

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
  { name: 'not-grey.bmp', bytes: bitmap(8, 1, () => [1, 2, 3]) },
  { name: 'cut-short.bmp', bytes: bitmap(8, 2, pattern).subarray(0, 54 + 30) },
  { name: 'empty.bmp', bytes: Buffer.alloc(0) },
  { name: 'png.bmp', bytes: fixture('tests', 'fixtures', 'arrow.png') },
  ...fs.readdirSync(path.join(source_dir, 'tests', 'fixtures')).filter((name) => name.endsWith('.bmp'))
    .sort().map((name) => ({ name, bytes: fixture('tests', 'fixtures', name) })),
];

// The program's answer for each image, from a copy in a folder of its own,
// where it writes code.c.
const program_dir = path.join(work, 'program');
fs.mkdirSync(program_dir);
fs.copyFileSync(program, path.join(program_dir, 'bmp2planes'));
fs.chmodSync(path.join(program_dir, 'bmp2planes'), 0o755);
function program_answer(...image_paths) {
  const code_path = path.join(program_dir, 'code.c');
  fs.rmSync(code_path, { force: true });
  const run = spawnSync(path.join(program_dir, 'bmp2planes'), image_paths, { stdio: ['ignore', 'pipe', 'pipe'] });
  const code = fs.existsSync(code_path) ? fs.readFileSync(code_path) : null;
  return { message: run.stdout.toString('utf8'), code };
}

// What each message means, as packaging/messages.txt says it: the message
// on a line, its explanation on the indented lines below.
const explanations = Object.fromEntries(fixture('packaging', 'messages.txt').toString('utf8').trim()
  .split(/\n\s*\n/).map((block) => {
    const [message, ...lines] = block.split('\n');
    return [message, lines.map((line) => line.trim()).join(' ')];
  }));

const images = path.join(work, 'images');
fs.mkdirSync(images);
for (const [index, image] of cases.entries()) {
  // One folder each, so that names that differ only in case stay apart.
  image.path = path.join(images, String(index), image.name);
  fs.mkdirSync(path.dirname(image.path));
  fs.writeFileSync(image.path, image.bytes);
  image.expected = program_answer(image.path);
}

let failures = 0;
function check(condition, what) {
  if (!condition) {
    failures += 1;
    console.log(`FAIL: ${what}`);
  }
}

const browser = await puppeteer.launch({
  browser: which_browser === 'chromium' ? 'chrome' : 'firefox',
  executablePath: executable,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  // Root has no sandbox to enter; the browser's own process group is ended below.
  args: which_browser === 'chromium' ? ['--no-sandbox'] : [],
  extraPrefsFirefox: {
    'browser.download.dir': downloads,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'dom.events.testing.asyncClipboard': true,
  },
});
const browser_pid = browser.process()?.pid;
function end_browser() {
  // The browser and everything it started.
  try {
    process.kill(-browser_pid, 'SIGKILL');
  } catch {
    // already gone
  }
}
const watchdog = setTimeout(() => {
  console.log(`FAIL: not done within ${TIME_LIMIT_MS / 1000} s`);
  end_browser();
  process.exit(1);
}, TIME_LIMIT_MS);

const page_url = new URL(`file://${path.resolve(page_file)}`).href;
const requests = [];

async function open_page() {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(page_url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: 10000 });
  return { page, errors };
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
      code: visible('conversion') ? text('code') : null,
      images: document.querySelectorAll('img').length,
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

// The page shows the program's answer for `image`, and nothing of an earlier one.
function compare(shown, image, how) {
  const what = `${image.name} (${how})`;
  check(shown.name === image.name, `${what}: the name shown is ${JSON.stringify(shown.name)}`);
  check(shown.images === 0, `${what}: the name became markup`);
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
}

// The preview's sprite, read back one pixel per image pixel.
async function preview_greys(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('sprite');
    const scale = 8;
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

try {
  const { page, errors } = await open_page();

  for (const image of cases) {
    compare(await answer_after(page, () => drop(page, [image])), image, 'dropped');
    compare(await answer_after(page, () => choose(page, [image.path])), image, 'chosen');
  }

  // A folder under a bitmap's name, which the program cannot open either:
  // the browser cannot read it. Firefox's driver refuses to choose one.
  if (which_browser === 'chromium') {
    const folder = { name: 'folder.bmp', path: path.join(work, 'folder.bmp') };
    fs.mkdirSync(folder.path);
    folder.expected = program_answer(folder.path);
    compare(await answer_after(page, () => choose(page, [folder.path])), folder, 'chosen');
  }

  // Each grey as it shows in the preview: any grey but the three is white.
  const shown_greys = (await answer_after(page, () => drop(page, [cases[2]])), await preview_greys(page));
  const expected_greys = Array.from({ length: 3 }, (_, row) => Array.from({ length: 16 }, (_, column) => {
    const grey = pattern(row, column);
    return [0, 128, 192].includes(grey) ? grey : 255;
  }));
  check(JSON.stringify(shown_greys) === JSON.stringify(expected_greys),
    `the preview shows ${JSON.stringify(shown_greys)}, not ${JSON.stringify(expected_greys)}`);

  // Two files at once take the place of the earlier result. The chooser
  // takes one file only.
  const two = await answer_after(page, () => drop(page, [cases[0], cases[1]]));
  check(two.message === program_answer(cases[0].path, cases[1].path).message && two.code === null &&
    two.name === null && two.explanation === explanations[two.message],
    `two dropped files show ${JSON.stringify(two)}`);
  // A drop that holds no file, as of text, gets the hint for no image.
  const none = await answer_after(page, () => drop(page, []));
  check(none.message === program_answer().message && none.code === null && none.name === null &&
    none.explanation === explanations[none.message],
    `a drop of no file shows ${JSON.stringify(none)}`);

  // A 2 GB file, of which the reader needs the first 12 KB: answered at once.
  const large = { name: 'large.bmp', path: path.join(work, 'large.bmp') };
  fs.writeFileSync(large.path, bitmap(32, 128, pattern));
  fs.truncateSync(large.path, 2 ** 31);
  large.expected = program_answer(large.path);
  const started = Date.now();
  compare(await answer_after(page, () => choose(page, [large.path])), large, 'chosen, 2 GB');
  check(Date.now() - started < 2000, `the 2 GB file took ${Date.now() - started} ms`);

  // The download and the copy, of a name that is not ASCII.
  const named = cases.find((image) => image.name.startsWith('spräjt'));
  await answer_after(page, () => drop(page, [named]));
  if (which_browser === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.click('#download');
  const downloaded = path.join(downloads, 'code.c');
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(downloaded) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  check(fs.existsSync(downloaded) && fs.readFileSync(downloaded).equals(named.expected.code),
    `the downloaded code.c is not the program's`);

  if (which_browser === 'chromium') {
    await browser.defaultBrowserContext().overridePermissions(page_url, ['clipboard-read', 'clipboard-write',
      'clipboard-sanitized-write']);
  }
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '', { timeout: 5000 });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(Buffer.from(copied, 'utf8').equals(named.expected.code), `the copied text is ${JSON.stringify(copied)}`);

  // By keyboard alone: Tab goes round the chooser, the code and both
  // buttons, in that order, and Enter on the copy button copies.
  await page.evaluate(() => {
    document.getElementById('copied').textContent = '';
    document.activeElement.blur();
  });
  const order = [];
  for (let step = 0; step < 8; step += 1) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  check(order.join(',').includes('chooser,code,copy,download'), `Tab goes through ${JSON.stringify(order)}`);
  for (let step = 0; step < 8 && (await page.evaluate(() => document.activeElement.id)) !== 'copy'; step += 1) {
    await page.keyboard.press('Tab');
  }
  // Firefox's driver moves the focus, but its keys do not activate a button
  // (neither Enter nor Space fires its click): there only Chromium presses it.
  if (which_browser === 'chromium') {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('copied').textContent !== '', { timeout: 5000 });
  }

  // Before the checker, which loads a font of its own. Only its own file,
  // the blob the download made from its text, and data: URLs, which reach
  // nothing outside (Firefox loads a font of its own from one); Firefox's
  // log leaves out the file:// page itself.
  check(errors.length === 0, `the page threw: ${errors.join('; ')}`);
  const foreign = requests.filter((url) => url !== page_url && !/^(blob|data):/.test(url));
  check(foreign.length === 0, `the page asked for ${foreign.join(', ')}`);
  if (which_browser === 'chromium') {
    check(requests.includes(page_url), `the request log missed the page itself: ${requests.join(', ')}`);
  }

  // The checker on a result and on a rejection.
  for (const image of [named, cases.find((entry) => entry.name === 'width-24.bmp')]) {
    await answer_after(page, () => drop(page, [image]));
    await page.evaluate(axe_source);
    const violations = await page.evaluate(async () =>
      (await window.axe.run(document)).violations.map((violation) => `${violation.id}: ${violation.help}`));
    check(violations.length === 0, `axe-core, after ${image.name}: ${violations.join('; ')}`);
  }

} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.stack || error}`);
} finally {
  clearTimeout(watchdog);
  await Promise.race([browser.close(), new Promise((resolve) => setTimeout(resolve, 10000))]).catch(() => {});
  end_browser();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`${cases.length} images, each dropped and chosen, in ${which_browser}: ${failures} failed checks`);
process.exit(failures === 0 ? 0 : 1);
