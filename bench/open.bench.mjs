// Open of large documents beside the floor from the same run, in the desktop
// program's web view (WebKitGTK) and in Chromium: the floor is the same bytes
// set as innerHTML (markup) or as text (see open-workload.js), with no
// cleaning or marking, laid out and painted. Open is Ctrl+O through the
// picker (the real one in WebKitGTK, from its answer; in Chromium the host
// double's, which answers at once, from the key) to the file named in the
// status bar and a frame painted; the cleaner is measured beside one bare
// parse of the same markup in a page of its own, and a keystroke at the start
// of the document after each. A document under 5 MB goes through all of it
// three times, and each figure is the median.
// Prints and asserts nothing.
// Run (after the host build): node bench/open.bench.mjs [BUILD_DIR] [NAME-PART] [--webkit|--chromium]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { DOCUMENTS } from './open-documents.mjs';
import { launch, bibleLoaded } from '../tests/browser/harness.mjs';
import { hostDouble, APP_INFO } from '../tests/browser/host-double.mjs';

const [buildDir = 'build/host-release', only = '', engine = ''] = process.argv.slice(2);
const pageBench = resolve(buildDir, 'orvane_page_bench');
const workload = await (await import('node:fs/promises')).readFile(new URL('./open-workload.js', import.meta.url), 'utf8');
const dir = mkdtempSync(join(tmpdir(), 'orvane-open-bench-'));
const documents = DOCUMENTS.filter((d) => d.name.includes(only));
const results = { WebKitGTK: new Map(), Chromium: new Map() };

try {
  for (const doc of documents) writeFileSync(join(dir, doc.name), doc.make());
  if (engine !== '--chromium') webkit();
  if (engine !== '--webkit') await chromium();
} finally {
  rmSync(dir, { recursive: true, force: true });
}

function webkit() {
  if (!existsSync(pageBench)) {
    console.log(`(no ${pageBench}: build the host for the WebKitGTK rows)`);
    return;
  }
  const withXvfb = new URL('../tools/with-xvfb.sh', import.meta.url).pathname;
  const args = ['open', dir, ...documents.map((d) => d.name)];
  const command = process.env.DISPLAY ? [pageBench, ...args] : [withXvfb, pageBench, ...args];
  const out = execFileSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 24, stdio: ['ignore', 'pipe', 'inherit'] });
  for (const line of out.split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    results.WebKitGTK.set(record.document, record);
    print('WebKitGTK', record);
  }
}

async function chromium() {
  const browser = await launch();
  const { readFileSync } = await import('node:fs');
  try {
    for (const doc of documents) {
      const path = join(dir, doc.name);
      const text = readFileSync(path, 'utf8');
      const html = doc.name.endsWith('.html');
      const bytes = Buffer.byteLength(text);
      // A page of its own for each step: no garbage of one is collected in another.
      const fresh = async () => {
        await browser.closePages();
        const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO, open: [path] }) });
        await bibleLoaded(page);
        await page.evaluate(([p, t]) => (window.__files[p] = t), [path, text]);
        return page;
      };
      const runs = [];
      for (let repeat = bytes < 5e6 ? 3 : 1; repeat > 0; repeat--) {
        const run = { document: doc.name, bytes };
        for (const mode of html ? ['floor', 'parse', 'phases'] : ['floor', 'phases']) {
          const page = await fresh();
          run[mode] = await page.evaluate(`(${workload})(${JSON.stringify({ path, html, mode })})`);
          if (mode === 'floor') run['floor key'] = await keystroke(page);
        }
        const page = await fresh();
        // The double's picker answers at once.
        const start = Date.now();
        await page.keyboard.press('Control+o');
        await page.waitForFunction((name) => document.getElementById('status-file').textContent === name, doc.name, {
          timeout: 0,
          polling: 10,
        });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        run.open = Date.now() - start;
        run['open key'] = await keystroke(page);
        runs.push(run);
      }
      const record = { ...medianOf(runs), runs: runs.length };
      results.Chromium.set(doc.name, record);
      print('Chromium', record);
    }
  } finally {
    await browser.close();
  }
}

// The median of each figure of runs (records of the same members, numbers or records of numbers).
function medianOf(runs) {
  const out = { ...runs[0] };
  for (const [member, value] of Object.entries(out)) {
    if (typeof value === 'object' && value !== null) out[member] = medianOf(runs.map((run) => run[member]));
    else if (typeof value === 'number') out[member] = runs.map((run) => run[member]).sort((a, b) => a - b)[runs.length >> 1];
  }
  return out;
}

// One key at the start of the document: from the key to the second frame after its input event, in ms.
async function keystroke(page) {
  await page.evaluate(() => {
    const el = document.getElementById('editor');
    el.focus();
    getSelection().collapse(el, 0);
    window.__typed = false;
    el.addEventListener('input', () => requestAnimationFrame(() => requestAnimationFrame(() => (window.__typed = true))), {
      once: true,
    });
  });
  const start = Date.now();
  await page.keyboard.press('x');
  await page.waitForFunction(() => window.__typed, null, { timeout: 0, polling: 10 });
  return Date.now() - start;
}

function print(engineName, r) {
  const s = (ms) => (ms === undefined ? '—' : `${(ms / 1000).toFixed(2)} s`).padStart(8);
  const ratio = (a, b) => (a === undefined || b === undefined ? '—' : (a / b).toFixed(2)).padStart(5);
  const p = r.phases;
  const parse = r.parse?.parse;
  console.log(
    `${engineName.padEnd(9)} ${r.document.padEnd(19)} ${(r.bytes / 1e6).toFixed(1).padStart(4)} MB |` +
      ` floor ${s(r.floor.total)}  Open ${s(r.open)}  Open÷floor ${ratio(r.open, r.floor.total)} |` +
      ` parse ${s(parse)}  clean ${s(p.clean)}  clean÷parse ${ratio(p.clean, parse)} |` +
      ` key: floor ${s(r['floor key'])}  Open ${s(r['open key'])}`,
  );
  const steps = Object.entries(p)
    .filter(([k, v]) => typeof v === 'number' && !['chars', 'marked'].includes(k))
    .map(([k, v]) => `${k} ${Math.round(v)}`);
  const floorSteps = ['read', 'set', 'layout', 'paint'].map((k) => `${k} ${Math.round(r.floor[k])}`);
  console.log(`    floor (ms): ${floorSteps.join(', ')}; steps of Open (ms): ${steps.join(', ')}; ${p.marked} references marked`);
}
console.log('(floor and Open include reading the file; aim: Open÷floor and clean÷parse at most 2)');
