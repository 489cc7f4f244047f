// The reference refresh over manuscripts of 10 to 5,000 paragraphs, in
// Chromium and in the desktop program's own web view (WebKitGTK), from one
// run: the whole refreshReferences, the scan of its text alone, and a bare
// walk over the document's text nodes as the anchor. Both engines evaluate the
// same workload, refresh-workload.js; the web view's side is
// build/host-release/orvane_page_bench, which also times a fresh page until
// its start routine has run and until the Bible text is loaded and marked.
// Prints and asserts nothing.
// Run (after bash tools/test.sh): node bench/references.bench.mjs [BUILD_DIR]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { launch, bibleLoaded } from '../tests/browser/harness.mjs';

const workload = readFileSync(new URL('./refresh-workload.js', import.meta.url), 'utf8');
const SIZES = [10, 100, 1000, 5000];
const pageBench = resolve(process.argv[2] ?? 'build/host-release', 'orvane_page_bench');

const chromium = new Map();
const browser = await launch();
try {
  for (const paragraphs of SIZES) {
    // A page of its own for each size: no garbage of a bigger run is collected in a smaller one.
    const page = await browser.page();
    await bibleLoaded(page);
    chromium.set(paragraphs, await page.evaluate(`(${workload})(${paragraphs})`));
    await browser.closePages();
  }
} finally {
  await browser.close();
}

const webkit = new Map();
const fresh = [];
if (existsSync(pageBench)) {
  const withXvfb = new URL('../tools/with-xvfb.sh', import.meta.url).pathname;
  const command = process.env.DISPLAY ? [pageBench] : [withXvfb, pageBench];
  const out = execFileSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 20 });
  for (const line of out.split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    if ('paragraphs' in record) webkit.set(record.paragraphs, record);
    else fresh.push(record);
  }
} else {
  console.log(`(no ${pageBench}: build it with bash tools/test.sh for the WebKitGTK column)`);
}

const ms = (x) => (x === undefined ? '—' : `${x.toFixed(3)} ms`).padStart(10);
console.log('paragraphs  characters  refs | refresh: Chromium   WebKitGTK  ratio | scan: Chromium  WebKitGTK | µs/¶ WebKitGTK');
for (const paragraphs of SIZES) {
  const c = chromium.get(paragraphs);
  const w = webkit.get(paragraphs);
  const marked = (f) => (f.marked === f.matches ? `${f.marked}` : `${f.marked} of ${f.matches}`);
  console.log(
    `${String(paragraphs).padStart(10)}  ${String(c.chars).padStart(10)}  ${marked(c).padStart(4)} |` +
      `          ${ms(c.refresh)} ${ms(w?.refresh)}  ${w ? (w.refresh / c.refresh).toFixed(2).padStart(5) : '    —'} |` +
      `      ${ms(c.scan)} ${ms(w?.scan)} | ${w ? ((w.refresh * 1000) / paragraphs).toFixed(2) : '—'}` +
      (w && w.marked !== c.marked ? `  (WebKitGTK marked ${marked(w)})` : ''),
  );
}
console.log('(a frame is 16.7 ms; aim: a 1,000-paragraph refresh under 8 ms in WebKitGTK)');
if (fresh.length > 0) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const started = fresh.map((r) => r.started);
  const loaded = fresh.map((r) => r['bible loaded']);
  console.log(
    `WebKitGTK, a fresh page (its web process started anew), median of ${fresh.length}:` +
      ` start routine done ${median(started).toFixed(0)} ms, Bible text loaded and marked ${median(loaded).toFixed(0)} ms`,
  );
}
