// Times the page in headless Chromium and Firefox, the two taking turns
// round by round: its load from disk (from the navigation to the module
// ready); on that page, a drop of the 32 x 128 sprite to the next frame
// after its text is shown; a click on a cell of its grid to the end of the
// page's own work on it, and to the next frame after its new code; then
// pastes of 1 MB in several shapes and one of 50 MB, each to the next frame
// after its answer.
//   node page.mjs PAGE SPRITE ROUNDS    (run by bench/page)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [page_file, sprite_file, rounds_text] = process.argv.slice(2);
const rounds = Number(rounds_text);
const sprite = fs.readFileSync(sprite_file).toString('base64');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-'));
// Each browser writes into a home of its own beside its profile, never the user's.
const home = path.join(work, 'home');
const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share') };
const url = new URL(`file://${path.resolve(page_file)}`).href;

const MB = 1_000_000;
const pair = 'unsigned char SDa[]={0x01};\nunsigned char SLa[]={0x02};\n';
const filled = (piece, bytes, tail) => piece.repeat(Math.floor((bytes - tail.length) / piece.length)) + tail;
// 1 MB of pairs of the fewest bytes, each its own sprite.
function distinct_pairs(bytes) {
  const pieces = [];
  let length = 0;
  for (let n = 0; ; n += 1) {
    const piece = `uint8_t SD${n}[]={};uint8_t SL${n}[]={};`;
    if (length + piece.length > bytes) {
      return pieces.join('');
    }
    pieces.push(piece);
    length += piece.length;
  }
}
const pastes = [
  ['1 MB: a pair after blank lines', filled('\n', MB, pair)],
  ['1 MB: "SD[]={" repeated', filled('SD[]={', MB, '')],
  ['1 MB: a pair after repeated type words', filled('unsigned ', MB, 'char SDa[]={0x01};\nunsigned char SLa[]={0x02};')],
  ['1 MB: a sprite of 128 rows after comments', filled('// x\n\n', MB,
    `uint32_t SDa[]={${Array(128).fill('0xffffffff').join(',')}};\nuint32_t SLa[]={${Array(128).fill('1').join(',')}};\n`)],
  ['1 MB: distinct pairs, each a sprite', distinct_pairs(MB)],
  ['50 MB: "SD[]={" repeated', filled('SD[]={', 50 * MB, '')],
];

const browsers = {};
for (const which of ['chromium', 'firefox']) {
  browsers[which] = await puppeteer.launch({
    browser: which === 'chromium' ? 'chrome' : 'firefox',
    executablePath: which === 'chromium' ? '/usr/bin/chromium' : '/usr/bin/firefox-esr',
    headless: true, userDataDir: path.join(work, `profile-${which}`),
    // Root cannot enter Chromium's sandbox; every other user does.
    args: which === 'chromium' && process.getuid?.() === 0 ? ['--no-sandbox'] : [], env, protocolTimeout: 600000,
  });
}

// In the page: `act` done at once, and the time to the frame after the
// next answer, or after `element` changes.
async function timed(page, act, argument) {
  return page.evaluate(async (act_source, given) => {
    const root = document.documentElement;
    const before = Number(root.dataset.answers || '0');
    const code = document.getElementById('code');
    const old_code = code.textContent;
    const shown = new Promise((resolve) => {
      // A change that may not come is waited for a while only.
      if (given?.wait) {
        setTimeout(() => resolve(performance.now()), 300);
      }
      new MutationObserver((_, observer) => {
        if (Number(root.dataset.answers || '0') > before || code.textContent !== old_code) {
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now()));
        }
      }).observe(root, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    const start = performance.now();
    new Function('given', act_source)(given);
    return (await shown) - start;
  }, act, argument);
}

const DROP = `const bytes = Uint8Array.from(atob(given), (character) => character.charCodeAt(0));
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], 'sprite.bmp'));
  document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));`;
const PASTE = `const transfer = new DataTransfer();
  transfer.setData('text/plain', window.bench_text);
  const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: transfer });
  document.body.dispatchEvent(event);`;

const figures = {};
const note = (which, what, ms) => {
  figures[what] ??= { chromium: [], firefox: [] };
  figures[what][which].push(ms);
};
const answers = {};
try {
  // Round 0 warms the caches up and is not counted.
  for (let round = 0; round <= rounds; round += 1) {
    for (const which of round % 2 === 0 ? ['chromium', 'firefox'] : ['firefox', 'chromium']) {
      const page = await browsers[which].newPage();
      // A window of a laptop's size; the cells clicked are in its view.
      await page.setViewport({ width: 1200, height: 800 });
      const record = (what, ms) => {
        if (round > 0) {
          note(which, what, ms);
        }
      };
      const started = performance.now();
      await page.goto(url);
      await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { polling: 'mutation' });
      record('load from disk, navigation to the module ready', performance.now() - started);
      record('drop of the 32 × 128 sprite to its text on screen', await timed(page, DROP, sprite));
      // Each cell is first given the palette's first grey, then the timed
      // click, by the browser's own mouse, gives it the second: that one
      // always changes the code. The time runs from the pointer's press as
      // the page sees it.
      const clicks = [];
      for (const [row, column] of [[0, 0], [2, 16], [4, 31]]) {
        for (const index of [0, 1]) {
          await page.click(`#palette input[value="${index}"]`);
          const point = await page.evaluate((at) => {
            const grid = document.getElementById('grid');
            const cell = Number(grid.dataset.cell);
            const box = grid.getBoundingClientRect();
            return { x: box.left + at.column * cell + cell / 2, y: box.top + at.row * cell + cell / 2 };
          }, { row, column });
          await page.evaluate(() => {
            const code = document.getElementById('code');
            window.bench_click = new Promise((resolve) => {
              let start = null;
              let own = null;
              document.addEventListener('pointerdown', () => { start = performance.now(); }, { capture: true, once: true });
              // The grid's own handler has drawn everything by the time the
              // press bubbles up to the window.
              window.addEventListener('pointerdown', () => { own = performance.now() - start; }, { once: true });
              new MutationObserver((_, observer) => {
                observer.disconnect();
                requestAnimationFrame(() => resolve({ own, frame: performance.now() - start }));
              }).observe(code, { childList: true, characterData: true, subtree: true });
              setTimeout(() => resolve(null), 2000);
            });
          });
          await page.mouse.click(point.x, point.y);
          const ms = await page.evaluate(() => window.bench_click);
          if (index === 1) {
            clicks.push(ms ?? { own: Number.NaN, frame: Number.NaN });
          }
        }
      }
      const middle = (values) => values.sort((a, b) => a - b)[1];
      record('a click on its grid: the page\'s own work, from the press to its new code',
        middle(clicks.map((click) => click.own)));
      record('a click on its grid to its new code on screen', middle(clicks.map((click) => click.frame)));
      for (const [what, text] of pastes) {
        await page.evaluate((given) => { window.bench_text = given; }, text);
        const ms = await timed(page, PASTE, null);
        console.error(`${which}: ${what}: ${ms.toFixed(1)} ms`);
        record(`paste of ${what}, to its answer`, ms);
        // The list shows a page of the set, and says where it is when there are more.
        answers[what] = await page.evaluate(() => (!document.getElementById('rejection').hidden
          ? document.getElementById('message').textContent.slice(0, 60)
          : document.getElementById('set-pages').hidden
            ? `${document.querySelectorAll('#set-list li').length} sprite(s) in the set`
            : document.getElementById('set-range').textContent));
      }
      // The page keeps the sprite it showed and opens it at the next load:
      // each round is a first visit.
      await page.evaluate(() => localStorage.clear());
      await page.close();
    }
  }
} finally {
  for (const browser of Object.values(browsers)) {
    await browser.close();
  }
  fs.rmSync(work, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shown = (values) => `${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)})`;
console.log(JSON.stringify(Object.entries(figures).map(([what, { chromium, firefox }]) => ({
  what, chromium: shown(chromium), firefox: shown(firefox),
  answer: answers[what.replace(/^paste of (.*), to its answer$/, '$1')] ?? '',
}))));
