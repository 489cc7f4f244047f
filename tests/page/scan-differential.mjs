// The engine's reference scan against the pattern as first written, over many
// generated texts. The first form is the grammar word for word: the spellings
// as one ordered alternation, longest first, each letter a class of its two
// ASCII cases, and a look-behind for the start boundary. Plain module, so
// that node and the jsc shell both run it.

const WS_CLASS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const WORD = 'A-Za-z0-9_';

/** scan as the plain look-behind pattern defines it, over the engine's own spellings. */
export function plainScan(bible) {
  const alternation = [...bible.spellings]
    .sort((a, b) => b.length - a.length)
    .map((s) => bible.escapeRe(s).replace(/[A-Za-z]/g, (c) => `[${c.toUpperCase()}${c.toLowerCase()}]`)
      .replaceAll(' ', `[${WS_CLASS}]+`))
    .join('|');
  const gap = `[${WS_CLASS}]*`;
  const pattern = new RegExp(`(?<![${WORD}])(${alternation})\\.?[${WS_CLASS}]+([0-9]{1,3})` +
    `(?:${gap}:${gap}([0-9]{1,3})(?:${gap}-${gap}([0-9]{1,3}))?)?(?![${WORD}])`, 'g');
  const num = (d) => (d === undefined ? null : Number(d));
  return (text) => {
    const out = [];
    for (const m of text.matchAll(pattern)) {
      const ref = { book: bible.resolveBook(m[1]), chapter: Number(m[2]), startVerse: num(m[3]), endVerse: num(m[4]) };
      if (bible.isValid(ref)) out.push({ start: m.index, end: m.index + m[0].length, ref });
    }
    return out;
  };
}

// Every whitespace character of the class, and characters that look like
// whitespace or letters but are none for the grammar.
const SPACES = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2000', '\u2005', '\u200a', '\u2028',
  '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
const OTHERS = [
  '\u0000', '\u0085', '\u180e', '\u200b', '\u001f', // no whitespace
  '\u00e9', '\u017f', '\u212a', '\u0131', '\u0130', '\u00df', '\u00d6', '\u{1D400}', '\u{1F600}', '\ud800', // no word characters
  'x', 'Z', '_', 'a', 's', 'k', 'i', 'I', 'II', 'III', 'of', 'Song of', 'John', 'St', // word characters
  '.', ':', '-', ',', ';', '(', ')', '[', ']', '\u2013', '\uff13',
  '0', '1', '3', '9', '16', '23', '119', '150', '151', '003', '1000', '3:16', '1:1-3', '2:1', '1:30',
];

/** Deterministic texts: random runs of spellings (in mixed case), numbers, punctuation, spaces and other characters. */
export function* generatedTexts(bible, count, seed = 7) {
  let state = seed >>> 0;
  const rand = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const pick = (list) => list[rand(list.length)];
  const written = (s) => {
    const cased = [(x) => x, (x) => x.toUpperCase(), (x) => x.toLowerCase(),
      (x) => [...x].map((c, i) => (i % 2 ? c.toUpperCase() : c.toLowerCase())).join(''),
      // Letters that Unicode case folding relates to s, k and i, which no spelling's letter matches.
      (x) => x.replace(/s/i, '\u017f').replace(/k/i, '\u212a').replace(/i/i, '\u0131')][rand(5)](s);
    return cased.replaceAll(' ', () => pick(SPACES).repeat(1 + rand(2)));
  };
  for (let n = 0; n < count; n++) {
    let text = '';
    for (let k = 0; k < 40; k++) {
      const r = rand(10);
      text += r < 4 ? written(pick(bible.spellings)) : r < 5 ? pick(SPACES) : pick(OTHERS);
      // Glued about a third of the time, so that boundaries meet every neighbour.
      const gap = rand(6);
      text += gap < 2 ? '' : gap < 5 ? ' ' : pick(SPACES);
    }
    yield text;
  }
}

/** The first text on which scan and the plain pattern differ, or null. */
export function firstDifference(bible, count) {
  const expected = plainScan(bible);
  for (const text of generatedTexts(bible, count)) {
    const got = JSON.stringify(bible.scan(text));
    const want = JSON.stringify(expected(text));
    if (got !== want) return { text, got, want };
  }
  return null;
}
