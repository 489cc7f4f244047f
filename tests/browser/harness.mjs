// Shared set-up for the browser tests: Debian's chromium driven by
// playwright-core, against the page served by our own static server.
import { chromium } from 'playwright-core';
import { startServer } from '../../tools/serve.mjs';

const ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-default-apps', '--disable-extensions',
];

/**
 * Starts the server and a browser (playwright gives it a fresh profile folder);
 * every page opens in a context of its own, so clocks and storage never leak
 * from one test into another. closePages ends the contexts opened so far:
 * each page holds its own copy of the Bible text.
 */
export async function launch() {
  const { server, url } = await startServer();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const contexts = [];
  return {
    url,
    async page({ host, colorScheme, beforeLoad } = {}) {
      const context = await browser.newContext({ viewport: { width: 1040, height: 720 } });
      contexts.push(context);
      const page = await context.newPage();
      if (colorScheme) await page.emulateMedia({ colorScheme });
      if (host) await page.addInitScript(host.script, host.arg);
      if (beforeLoad) await beforeLoad(page);
      await page.goto(`${url}index.html`);
      return page;
    },
    async closePages() {
      await Promise.all(contexts.splice(0).map((c) => c.close()));
    },
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

/** Waits until the start routine has wired the page (the badge is written). */
export async function started(page) {
  await page.waitForFunction(() => document.getElementById('edition-badge').textContent !== '');
}

/** Waits until the Bible text has loaded and the start-up re-scan has run. */
export async function bibleLoaded(page) {
  await started(page);
  // waitForFunction does not await a promise (a pending one counts as true),
  // so poll with evaluate, which does. The task turn after the load lets the
  // load's own continuation (the re-scan) run first.
  const deadline = Date.now() + 30_000;
  for (;;) {
    const loaded = await page.evaluate(async () => {
      if (!(await import('./bible.js')).isLoaded()) return false;
      await new Promise((r) => setTimeout(r));
      return true;
    });
    if (loaded) return;
    if (Date.now() > deadline) throw new Error('the Bible text did not load');
    await new Promise((r) => setTimeout(r, 25));
  }
}

/**
 * A real paste (Ctrl+V) of markup and its text at the selection: the page's
 * own copy (Ctrl+C) puts them on the clipboard as they are.
 */
export async function paste(page, markup, text) {
  await page.evaluate(([markup, text]) => {
    document.addEventListener('copy', (e) => {
      e.clipboardData.setData('text/html', markup);
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
    }, { once: true, capture: true });
  }, [markup, text]);
  await page.keyboard.press('Control+c');
  await page.keyboard.press('Control+v');
}
