// The Scripture engine's benchmark workload: load, scan and search. node (V8)
// and the jsc shell (JavaScriptCore, the desktop program's engine) both run
// this one module, so that their figures measure the same work. The caller
// gives the Bible text, a clock in milliseconds and, where it has one, a way
// to collect the heap; the result is a plain record of figures.

// Relative to this module in both engines (the jsc shell has no URL class).
const ENGINE = '../src/bible.js';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * One reference in one of ten written forms, book by book through every
 * spelling; two forms in ten name a chapter or verse that does not exist, so
 * the scan also finds and drops them.
 */
function referenceText(bible, i) {
  const spelling = bible.spellings[(i * 37) % bible.spellings.length];
  const chapters = bible.BOOKS[bible.resolveBook(spelling)];
  const c = 1 + ((i * 7) % chapters.length);
  const verses = chapters[c - 1].length;
  const v = 1 + ((i * 13) % verses);
  const w = Math.min(verses, v + 1 + (i % 4));
  switch (i % 10) {
    case 0: return `${spelling} ${c}`;
    case 1: return `${spelling} ${c}:${v}`;
    case 2: return `${spelling}. ${c}:${v}-${w}`;
    case 3: return `${spelling.toUpperCase()} ${c} : ${v}`;
    case 4: return `(${spelling.toLowerCase()} ${c}:${v})`;
    case 5: return `${spelling}\u00a0${c}:${v}-${w}`;
    case 6: return `${spelling}\n${c}:${v},`;
    case 7: return `${spelling} ${c + chapters.length}`;
    case 8: return `${spelling} ${c}:${verses + 1}`;
    default: return `${spelling} 0${c}:0${v}.`;
  }
}

/**
 * About `size` characters of the Bible's own prose, verse after verse from
 * Genesis on, with a reference after every fourth verse (about one in a
 * hundred words) and a block separator after every twelfth, as the collected
 * text of a document has between its paragraphs.
 */
export function proseWithReferences(bible, size) {
  const parts = [];
  let length = 0;
  let n = 0;
  for (const book of bible.BOOK_NAMES) {
    for (const chapter of bible.BOOKS[book]) {
      for (const verse of chapter) {
        n++;
        let piece = verse + (n % 12 === 0 ? '\u0000' : ' ');
        if (n % 4 === 0) piece += referenceText(bible, n / 4) + ' ';
        parts.push(piece);
        length += piece.length;
        if (length >= size) return parts.join('');
      }
    }
  }
  return parts.join('');
}

/**
 * @param {{text: string, now: () => number, gc?: () => void}} host
 *   text: the asset's text; now: milliseconds; gc: collects the heap
 */
export async function measure({ text, now, gc = () => {} }) {
  globalThis.fetch = async () => ({ text: async () => text });
  const time = (fn) => {
    const t0 = now();
    fn();
    return now() - t0;
  };
  // Runs fn for about half a second so the engine's tiers settle before timing.
  const warm = (fn) => {
    for (const t0 = now(); now() - t0 < 500; ) fn();
  };

  // Scan and search first, on a heap that holds one copy of the text, as the page's does.
  const bible = await import(ENGINE);
  await bible.loadBible();
  gc();

  const doc = proseWithReferences(bible, 1_000_000);
  const matches = bible.scan(doc).length;
  warm(() => bible.scan(doc));
  const scans = Array.from({ length: 25 }, () => time(() => bible.scan(doc)));
  // The cost per character holds from one paragraph's worth up: the same prose cut shorter.
  const sizes = [10_000, 100_000].map((chars) => {
    const part = doc.slice(0, chars);
    warm(() => bible.scan(part));
    return { chars, ms: median(Array.from({ length: 25 }, () => time(() => bible.scan(part)))) };
  });

  // A phrase found nowhere walks all 31,102 verses.
  const phrase = 'no such phrase anywhere';
  const firstSearch = time(() => bible.search(phrase));
  warm(() => bible.search(phrase));
  const searches = Array.from({ length: 25 }, () => time(() => bible.search(phrase)));

  // loadBible on a fresh module instance each round, against a bare parse of
  // the same text. Both results are kept alive.
  const ROUNDS = 9;
  const loads = [];
  const parses = [];
  const kept = [];
  for (let i = 0; i < ROUNDS; i++) {
    const engine = await import(`${ENGINE}?round=${i}`);
    const parse = () => {
      gc();
      parses.push(time(() => kept.push(JSON.parse(text))));
    };
    const load = async () => {
      gc();
      const t0 = now();
      await engine.loadBible();
      loads.push(now() - t0);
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

  return {
    scan: { chars: doc.length, matches, ms: median(scans), sizes },
    search: { ms: median(searches), first: firstSearch },
    load: { ms: median(loads), parse: median(parses), rounds: ROUNDS },
  };
}
