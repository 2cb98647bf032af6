// Times the page in headless Chromium, in alternating runs: its load from
// disk (from the navigation to the module ready), then, on that page, a drop
// of the 32 x 128 sprite to the next frame after its text is shown.
//   node page.mjs PAGE SPRITE ROUNDS    (run by bench/page)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [page_file, sprite_file, rounds_text] = process.argv.slice(2);
const rounds = Number(rounds_text);
const sprite = fs.readFileSync(sprite_file).toString('base64');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-'));
// Chromium writes into a home of its own beside its profile, never the user's.
const home = path.join(work, 'home');
const browser = await puppeteer.launch({
  browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true,
  userDataDir: path.join(work, 'profile'), args: ['--no-sandbox'],
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share') },
});
const url = new URL(`file://${path.resolve(page_file)}`).href;
const loads = [];
const drops = [];
try {
  // Round 0 warms the caches up and is not counted.
  for (let round = 0; round <= rounds; round += 1) {
    const page = await browser.newPage();
    const started = performance.now();
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { polling: 'mutation' });
    const loaded = performance.now() - started;
    const dropped = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'sprite.bmp'));
      const code = document.getElementById('code');
      const shown = new Promise((resolve) => {
        new MutationObserver(() => {
          if (code.textContent !== '') {
            requestAnimationFrame(() => resolve(performance.now()));
          }
        }).observe(code, { childList: true, characterData: true, subtree: true });
      });
      const start = performance.now();
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      return (await shown) - start;
    }, sprite);
    if (round > 0) {
      loads.push(loaded);
      drops.push(dropped);
    }
    // The page keeps the sprite it showed and opens it at the next load:
    // each round is a first visit.
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)} ms`;
console.log(JSON.stringify({
  load: `${median(loads).toFixed(1)} ms (${spread(loads)})`,
  drop: `${median(drops).toFixed(1)} ms (${spread(drops)})`,
}));
