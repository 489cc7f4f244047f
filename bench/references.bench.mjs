// The reference refresh in Chromium over manuscripts of 10 to 5,000
// paragraphs: the whole refreshReferences, the scan of its text alone, and a
// bare walk over the document's text nodes as the anchor. The workload is
// refresh-workload.js, which any engine's page can evaluate. Prints and
// asserts nothing. Run (after npm ci): node bench/references.bench.mjs
import { readFileSync } from 'node:fs';
import { launch, bibleLoaded } from '../tests/browser/harness.mjs';

const workload = readFileSync(new URL('./refresh-workload.js', import.meta.url), 'utf8');
const SIZES = [10, 100, 1000, 5000];

const browser = await launch();
try {
  const ms = (x) => `${x.toFixed(3)} ms`.padStart(10);
  console.log('Chromium: paragraphs, characters, references marked; whole refresh, its scan, the rest; bare text walk');
  for (const paragraphs of SIZES) {
    // A page of its own for each size: no garbage of a bigger run is collected in a smaller one.
    const page = await browser.page();
    await bibleLoaded(page);
    const f = await page.evaluate(`(${workload})(${paragraphs})`);
    await browser.closePages();
    const marked = f.marked === f.matches ? `${f.marked}` : `${f.marked} of ${f.matches}`;
    console.log(
      `${String(f.paragraphs).padStart(5)} ¶ ${String(f.chars).padStart(8)} chars ${marked.padStart(5)} refs:` +
        ` refresh ${ms(f.refresh)}, scan ${ms(f.scan)}, rest ${ms(f.refresh - f.scan)};` +
        ` walk ${ms(f.walk)} (refresh/walk ${(f.refresh / f.walk).toFixed(1)});` +
        ` ${((f.refresh * 1000) / f.paragraphs).toFixed(2)} µs per paragraph`,
    );
  }
  console.log('(a frame is 16.7 ms)');
} finally {
  await browser.close();
}
