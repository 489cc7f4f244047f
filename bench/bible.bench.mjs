// Figures for the Scripture engine on this machine: load, scan and search, in
// V8 (this node) and in JavaScriptCore (the jsc shell, the engine of the
// desktop program's web view), side by side from one run. Both run the one
// workload of bible-workload.mjs. Prints and asserts nothing.
// Run: node --expose-gc bench/bible.bench.mjs
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { measure } from './bible-workload.mjs';

const JSC = '/usr/bin/jsc'; // Debian's libjavascriptcoregtk-4.0-bin
const assetPath = fileURLToPath(new URL('../src/assets/kjv.json', import.meta.url));
const bytes = readFileSync(assetPath);

// The heap is collected before each load measurement, so neither figure pays
// for garbage left by an earlier step.
if (!globalThis.gc) console.log('(run with --expose-gc for steadier figures)');
const v8 = await measure({ text: bytes.toString('utf8'), now: () => performance.now(), gc: globalThis.gc });

// One engine after the other, so that neither competes with the other for the machine.
let jsc = null;
if (existsSync(JSC)) {
  const entry = fileURLToPath(new URL('./bible.jsc.mjs', import.meta.url));
  const { stdout } = await promisify(execFile)(JSC, ['-m', entry, '--', assetPath], { maxBuffer: 1 << 20 });
  jsc = JSON.parse(stdout);
} else {
  console.log(`(no ${JSC}: install libjavascriptcoregtk-4.0-bin for the JavaScriptCore figures)`);
}

const ms = (x) => `${x.toFixed(2)} ms`;
const mbps = (chars, t) => `${(chars / 1e6 / (t / 1000)).toFixed(0)} MB/s`;
const engines = [['V8', v8], ['JSC', jsc]].filter(([, f]) => f !== null);

console.log(`asset: ${bytes.length} bytes`);
for (const [name, f] of engines) {
  console.log(`${name.padEnd(3)} loadBible: ${ms(f.load.ms)} median of ${f.load.rounds}; JSON.parse alone: ${ms(f.load.parse)}; ratio ${(f.load.ms / f.load.parse).toFixed(3)}`);
}
console.log(`scan: ${(v8.scan.chars / 1e6).toFixed(2)} MB of Bible prose with references in ten forms, ${v8.scan.matches} matches` +
  (jsc === null ? '' : ` (JSC: ${jsc.scan.matches})`));
for (const [name, f] of engines) {
  const sizes = f.scan.sizes.map((s) => `${s.chars / 1000} kB ${mbps(s.chars, s.ms)}`).join(', ');
  console.log(`${name.padEnd(3)} scan: ${ms(f.scan.ms)} median, ${mbps(f.scan.chars, f.scan.ms)} (shorter: ${sizes})`);
}
if (jsc !== null) console.log(`scan time JSC/V8: ${(jsc.scan.ms / v8.scan.ms).toFixed(2)}`);
for (const [name, f] of engines) {
  console.log(`${name.padEnd(3)} search (no hit, whole text): ${ms(f.search.ms)} median of 25 warm; first call ${ms(f.search.first)}`);
}
if (jsc !== null) console.log(`search time JSC/V8: ${(jsc.search.ms / v8.search.ms).toFixed(2)}`);
