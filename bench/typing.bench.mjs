// Typing in an opened text file of long lines (a paragraph a line, an empty
// line between), in the desktop program's web view (WebKitGTK) with real
// keys: a click at the start of the first line, then twelve keys, each from
// its press to the frame that shows it, beside the same keys in the same text
// laid out a block a line, side by side, with nothing else (the flat floor
// of open-workload.js) and with its references marked, as the page marks any
// document a while after an edit, from the same run; and Open through the
// picker beside its floor. Each figure is the median of three runs. Prints
// and asserts nothing.
// Run (after the host build): node bench/typing.bench.mjs [BUILD_DIR] [NAME-PART]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { longLinesDocument } from './open-documents.mjs';

const DOCUMENTS = [
  { name: 'lines-280KB.txt', make: () => longLinesDocument(280_000) },
  { name: 'lines-1MB.txt', make: () => longLinesDocument(1_000_000) },
];

const [buildDir = 'build/host-release', only = ''] = process.argv.slice(2);
const pageBench = resolve(buildDir, 'orvane_page_bench');
if (!existsSync(pageBench)) {
  console.log(`(no ${pageBench}: build the host first)`);
  process.exit(0);
}
const documents = DOCUMENTS.filter((d) => d.name.includes(only));
const dir = mkdtempSync(join(tmpdir(), 'orvane-typing-bench-'));
try {
  for (const doc of documents) writeFileSync(join(dir, doc.name), doc.make());
  const withXvfb = new URL('../tools/with-xvfb.sh', import.meta.url).pathname;
  const args = ['typing', dir, ...documents.map((d) => d.name)];
  const command = process.env.DISPLAY ? [pageBench, ...args] : [withXvfb, pageBench, ...args];
  const out = execFileSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 24, stdio: ['ignore', 'pipe', 'inherit'] });
  for (const line of out.split('\n').filter(Boolean)) print(JSON.parse(line));
} finally {
  rmSync(dir, { recursive: true, force: true });
}

function print(r) {
  const s = (ms) => `${(ms / 1000).toFixed(2)} s`.padStart(7);
  const key = (k) => `${Math.round(k.median)} ms (max ${Math.round(k.max)})`.padEnd(20);
  const ratio = (a, b) => (a / b).toFixed(2).padStart(5);
  const open = r['open keys'];
  const lines = r['lines keys'];
  const marked = r['marked lines keys'];
  console.log(
    `WebKitGTK ${r.document.padEnd(16)} ${(r.bytes / 1e6).toFixed(2).padStart(5)} MB |` +
      ` Open ${s(r.open)}  floor ${s(r.floor)}  Open÷floor ${ratio(r.open, r.floor)}\n` +
      `    key to paint, median of ${r.keys}: opened ${key(open)}|` +
      ` a block a line ${key(lines)} opened÷it ${ratio(open.median, lines.median)} |` +
      ` the same, marked ${key(marked)} opened÷it ${ratio(open.median, marked.median)}`,
  );
}
console.log('(aim: key ratio at most 1.2, Open÷floor at most 2; the floor includes reading the file)');
