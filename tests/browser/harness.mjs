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
 * from one test into another.
 */
export async function launch() {
  const { server, url } = await startServer();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  return {
    url,
    async page({ host, colorScheme, beforeLoad } = {}) {
      const context = await browser.newContext({ viewport: { width: 1040, height: 720 } });
      const page = await context.newPage();
      if (colorScheme) await page.emulateMedia({ colorScheme });
      if (host) await page.addInitScript(host.script, host.arg);
      if (beforeLoad) await beforeLoad(page);
      await page.goto(`${url}index.html`);
      return page;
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
  await page.waitForFunction(async () => (await import('./bible.js')).isLoaded());
}
