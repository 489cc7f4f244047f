// Open of large documents in the desktop program's web view (WebKitGTK),
// beside the floor from the same run: the same bytes set as one textContent
// (text) or innerHTML (markup), with no cleaning or marking, laid out and
// painted. Open is Ctrl+O through the real picker, from the picker gone to
// the file named in the status bar and a frame painted; the cleaner is
// measured beside one bare parse of the same markup, and a keystroke at the
// start of the document in both pages. Prints and asserts nothing.
// Run (after the host build): node bench/open.bench.mjs [BUILD_DIR] [NAME-PART]
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

const pageBench = resolve(process.argv[2] ?? 'build/host-release', 'orvane_page_bench');
if (!existsSync(pageBench)) {
  console.log(`(no ${pageBench}: build the host first)`);
  process.exit(0);
}
const withXvfb = new URL('../tools/with-xvfb.sh', import.meta.url).pathname;
const args = ['open', process.argv[3] ?? ''];
const command = process.env.DISPLAY ? [pageBench, ...args] : [withXvfb, pageBench, ...args];
const out = execFileSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 24, stdio: ['ignore', 'pipe', 'inherit'] });

const s = (ms) => (ms === undefined ? '—' : `${(ms / 1000).toFixed(2)} s`).padStart(9);
const ratio = (a, b) => (a === undefined || b === undefined ? '—' : (a / b).toFixed(2)).padStart(6);
console.log('document               MB |    floor      Open  Open÷floor |    parse     clean  clean÷parse | key: floor      Open');
for (const line of out.split('\n').filter(Boolean)) {
  const r = JSON.parse(line);
  const p = r.phases;
  console.log(
    `${r.document.padEnd(20)} ${(r.bytes / 1e6).toFixed(1).padStart(4)} | ${s(r.floor.total)} ${s(r.open)}      ${ratio(r.open, r.floor.total)} |` +
      ` ${s(p.parse)} ${s(p.clean)}       ${ratio(p.clean, p.parse)} |    ${s(r['floor key'])} ${s(r['open key'])}`,
  );
  const steps = Object.entries(p)
    .filter(([k, v]) => typeof v === 'number' && !['chars', 'marked'].includes(k))
    .map(([k, v]) => `${k} ${Math.round(v)}`);
  console.log(`    steps of Open (ms): ${steps.join(', ')}; ${p.marked} references marked`);
}
console.log('(floor and Open include reading the file through the bridge; aim: Open÷floor and clean÷parse at most 2)');
