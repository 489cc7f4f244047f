// Figures for the Scripture engine on this machine: load, scan and search.
// Prints and asserts nothing. Run: node --expose-gc bench/bible.bench.mjs
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

const assetUrl = new URL('../src/assets/kjv.json', import.meta.url);
const engineUrl = new URL('../src/bible.js', import.meta.url).href;
const bytes = readFileSync(assetUrl);
const text = bytes.toString('utf8');
globalThis.fetch = async () => ({ text: async () => text });

// The heap is collected before each load measurement, so neither figure pays
// for garbage left by an earlier step.
const collect = globalThis.gc ?? (() => {});
if (!globalThis.gc) console.log('(run with --expose-gc for steadier figures)');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Runs fn for about half a second so the engine's tiers settle before timing.
const warm = (fn) => {
  for (const t0 = performance.now(); performance.now() - t0 < 500; ) fn();
};
const time = (fn) => {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
};

// Scan and search first, on a heap that holds one copy of the text, as the page's does.
const bible = await import(engineUrl);
await bible.loadBible();
collect();

// About 1 MB of prose with a reference every hundred words or so.
const words = ('and it came to pass in those days that the people went up unto the city ' +
  'and they spake one to another saying is not this the word which was written of old ' +
  'for the lord is good and his mercy endureth for ever so the elders gathered').split(' ');
const refs = ['John 3:16', 'Ps 23', 'Gen 1:1-3', '1 Cor 13:4-7', 'Rom 8:28', 'Is 40:31', 'Mt 5:3', 'Rev 21:4'];
let doc = '';
for (let i = 1; doc.length < 1_000_000; i++) {
  doc += words[(i * 7) % words.length] + (i % 12 === 0 ? '. ' : ' ');
  if (i % 100 === 0) doc += refs[(i / 100) % refs.length] + ' ';
}
const matches = bible.scan(doc).length;
warm(() => bible.scan(doc));
const scans = Array.from({ length: 25 }, () => time(() => bible.scan(doc)));

// A phrase found nowhere walks all 31,102 verses.
const first = time(() => bible.search('no such phrase anywhere'));
warm(() => bible.search('no such phrase anywhere'));
const walks = Array.from({ length: 25 }, () => time(() => bible.search('no such phrase anywhere')));

// loadBible on a fresh module instance each round, against a bare parse of the
// same text. Both results are kept alive.
const ROUNDS = 9;
const loads = [];
const parses = [];
const kept = [];
for (let i = 0; i < ROUNDS; i++) {
  const engine = await import(`${engineUrl}?round=${i}`);
  const parse = () => {
    collect();
    parses.push(time(() => kept.push(JSON.parse(text))));
  };
  const load = async () => {
    collect();
    const t0 = performance.now();
    await engine.loadBible();
    loads.push(performance.now() - t0);
  };
  // Alternate the order so that neither always runs on the fuller heap.
  if (i % 2) {
    parse();
    await load();
  } else {
    await load();
    parse();
  }
}
kept.length = 0;
const ms = (x) => `${x.toFixed(2)} ms`;
console.log(`asset: ${bytes.length} bytes`);
console.log(`loadBible: ${ms(median(loads))} median of ${ROUNDS}; JSON.parse alone: ${ms(median(parses))}; ratio ${(median(loads) / median(parses)).toFixed(3)}`);
console.log(`scan: ${(doc.length / 1e6).toFixed(2)} MB, ${matches} matches, ${ms(median(scans))} median, ${(doc.length / 1e6 / (median(scans) / 1000)).toFixed(0)} MB/s`);
console.log(`search (no hit, whole text): ${ms(median(walks))} median of ${walks.length} warm; first call ${ms(first)}`);
