// The Scripture engine: the King James text, book names and abbreviations,
// the reference grammar, passage lookup and phrase search. No DOM here, so the
// module runs unchanged in node; fetch is its only I/O.

/**
 * @typedef {{book: string, chapter: number, startVerse: number|null, endVerse: number|null}} ScriptureReference
 * @typedef {{start: number, end: number, ref: ScriptureReference}} ReferenceMatch
 * @typedef {{verse: number, text: string}} VerseRecord
 * @typedef {{book: string, chapter: number, verses: VerseRecord[]}} Passage
 * @typedef {{ref: string, text: string}} SearchHit
 */

const BIBLE_URL = 'assets/kjv.json';

// Accepted abbreviations of each book, in the order the pattern tries them
// among spellings of equal length. Every form is listed; none is derived.
export const BOOK_ALIASES = {
  'Genesis': ['Gen', 'Ge', 'Gn'],
  'Exodus': ['Exod', 'Exo', 'Ex'],
  'Leviticus': ['Lev', 'Le', 'Lv'],
  'Numbers': ['Num', 'Nu', 'Nm'],
  'Deuteronomy': ['Deut', 'Deu', 'Dt'],
  'Joshua': ['Josh', 'Jos', 'Jsh'],
  'Judges': ['Judg', 'Jdg', 'Jg'],
  'Ruth': ['Rth', 'Ru'],
  '1 Samuel': ['1 Sam', '1Sam', '1 Sa', '1Sa', 'I Samuel'],
  '2 Samuel': ['2 Sam', '2Sam', '2 Sa', '2Sa', 'II Samuel'],
  '1 Kings': ['1 Kgs', '1Kgs', '1 Ki', '1Ki', 'I Kings'],
  '2 Kings': ['2 Kgs', '2Kgs', '2 Ki', '2Ki', 'II Kings'],
  '1 Chronicles': ['1 Chron', '1 Chr', '1Chr', '1 Ch', '1Ch'],
  '2 Chronicles': ['2 Chron', '2 Chr', '2Chr', '2 Ch', '2Ch'],
  'Ezra': ['Ezr'],
  'Nehemiah': ['Neh', 'Ne'],
  'Esther': ['Esth', 'Est'],
  'Job': ['Jb'],
  'Psalms': ['Psalm', 'Pslm', 'Psa', 'Ps'],
  'Proverbs': ['Prov', 'Pro', 'Prv', 'Pr'],
  'Ecclesiastes': ['Eccles', 'Eccl', 'Ecc', 'Ec'],
  'Song of Solomon': ['Song of Songs', 'Song', 'SOS', 'Canticles'],
  'Isaiah': ['Isa', 'Is'],
  'Jeremiah': ['Jer', 'Je'],
  'Lamentations': ['Lam', 'La'],
  'Ezekiel': ['Ezek', 'Eze', 'Ezk'],
  'Daniel': ['Dan', 'Da', 'Dn'],
  'Hosea': ['Hos', 'Ho'],
  'Joel': ['Joe', 'Jl'],
  'Amos': ['Am'],
  'Obadiah': ['Obad', 'Ob'],
  'Jonah': ['Jon', 'Jnh'],
  'Micah': ['Mic', 'Mc'],
  'Nahum': ['Nah', 'Na'],
  'Habakkuk': ['Hab', 'Hb'],
  'Zephaniah': ['Zeph', 'Zep', 'Zp'],
  'Haggai': ['Hag', 'Hg'],
  'Zechariah': ['Zech', 'Zec', 'Zc'],
  'Malachi': ['Mal', 'Ml'],
  'Matthew': ['Matt', 'Mat', 'Mt'],
  'Mark': ['Mrk', 'Mk', 'Mr'],
  'Luke': ['Luk', 'Lk'],
  'John': ['Jhn', 'Jn'],
  'Acts': ['Act', 'Ac'],
  'Romans': ['Rom', 'Ro', 'Rm'],
  '1 Corinthians': ['1 Cor', '1Cor', '1 Co', '1Co', 'I Corinthians'],
  '2 Corinthians': ['2 Cor', '2Cor', '2 Co', '2Co', 'II Corinthians'],
  'Galatians': ['Gal', 'Ga'],
  'Ephesians': ['Eph', 'Ephes'],
  'Philippians': ['Phil', 'Php', 'Pp'],
  'Colossians': ['Col', 'Co'],
  '1 Thessalonians': ['1 Thess', '1 Thes', '1Thess', '1 Th', '1Th'],
  '2 Thessalonians': ['2 Thess', '2 Thes', '2Thess', '2 Th', '2Th'],
  '1 Timothy': ['1 Tim', '1Tim', '1 Ti', '1Ti'],
  '2 Timothy': ['2 Tim', '2Tim', '2 Ti', '2Ti'],
  'Titus': ['Tit', 'Ti'],
  'Philemon': ['Philem', 'Phlm', 'Phm'],
  'Hebrews': ['Heb'],
  'James': ['Jas', 'Jm'],
  '1 Peter': ['1 Pet', '1Pet', '1 Pe', '1Pe'],
  '2 Peter': ['2 Pet', '2Pet', '2 Pe', '2Pe'],
  '1 John': ['1 Jn', '1Jn', '1 Jhn', 'I John'],
  '2 John': ['2 Jn', '2Jn', '2 Jhn', 'II John'],
  '3 John': ['3 Jn', '3Jn', '3 Jhn', 'III John'],
  'Jude': ['Jud', 'Jd'],
  'Revelation': ['Rev', 'Re', 'Rv', 'Apocalypse'],
};

// One whitespace class for names, reference gaps and blank phrases. Written
// out rather than \s so that it does not move with the engine's Unicode data.
const WS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const WS_RUN = new RegExp(`[${WS}]+`, 'g');
const WS_EDGES = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g');
const BLANK = new RegExp(`^[${WS}]*$`);
const WORD = 'A-Za-z0-9_';

// The store. Exported bindings are live: importers see each load's values.
/** @type {Record<string, string[][]>|null} */
export let BOOKS = null;
/** @type {string[]} */
export let BOOK_NAMES = [];
/** @type {Map<string, string>} normalised spelling -> canonical name */
export let aliasToBook = new Map();
/** @type {string[]} every spelling, book by book, name first */
export let spellings = [];
/** @type {RegExp|null} */
let refRegex = null;

export function isLoaded() {
  return BOOKS !== null;
}

export async function loadBible() {
  if (BOOKS !== null) return BOOKS;
  const response = await fetch(BIBLE_URL);
  // The status is not looked at: a body that parses is the text.
  const parsed = JSON.parse(await response.text());
  BOOKS = parsed;
  BOOK_NAMES = Object.keys(parsed);
  buildIndex();
  return parsed;
}

/** A book's chapters by its exact canonical name, or null. */
function chaptersOf(book) {
  if (BOOKS === null || typeof book !== 'string' || !Object.hasOwn(BOOKS, book)) return null;
  return BOOKS[book];
}

export function normalize(text) {
  return String(text).toLowerCase().replaceAll('.', '').replace(WS_RUN, ' ').replace(WS_EDGES, '');
}

export function resolveBook(written) {
  // A form that is a key once lower-cased has nothing else to normalise: the
  // scan's forms mostly are, and skip the whole normalisation.
  const lower = String(written).toLowerCase();
  return aliasToBook.get(lower) ?? aliasToBook.get(normalize(written)) ?? null;
}

export function escapeRe(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Each space of a spelling stands for a run of whitespace. Letter case is the
// pattern's i flag: without the u flag it pairs an ASCII letter with its other
// ASCII case only (U+017F is no s, U+212A no k, U+0131 no i).
function charPattern(c) {
  if (c === ' ') return `[${WS}]+`;
  return escapeRe(c);
}

// The spellings as one alternation, longest first (a stable sort keeps list
// order among equal lengths), then factored into a prefix tree so that the
// engine does not retry every spelling at every word. Factoring keeps the
// matches: no two spellings can complete a reference at the same start, since
// a spelling is followed by a point or whitespace and a digit, while a longer
// spelling that extends it goes on with a letter.
function spellingAlternation(list) {
  const root = new Map();
  for (const spelling of [...list].sort((a, b) => b.length - a.length)) {
    let node = root;
    for (const c of spelling.toLowerCase()) {
      if (!node.has(c)) node.set(c, new Map());
      node = node.get(c);
    }
    node.set('', null); // a spelling ends here
  }
  const emit = (node) => {
    const branches = [];
    let ends = false;
    for (const [c, child] of node) {
      if (c === '') ends = true;
      else branches.push(charPattern(c) + emit(child));
    }
    if (branches.length === 0) return '';
    const body = branches.length === 1 && !ends ? branches[0] : `(?:${branches.join('|')})`;
    return ends ? `${body}?` : body;
  };
  return emit(root);
}

function makeIndex(names) {
  const table = new Map();
  const list = [];
  for (const name of names) {
    table.set(normalize(name), name);
    list.push(name);
    const aliases = Object.hasOwn(BOOK_ALIASES, name) ? BOOK_ALIASES[name] : [];
    for (const alias of aliases) {
      table.set(normalize(alias), name);
      list.push(alias);
    }
  }
  const gap = `[${WS}]*`;
  // The start boundary is the text's start or one non-word character, taken
  // into the match (group 1) rather than looked behind at: JavaScriptCore
  // cannot compile a look-behind and interprets the whole pattern, ten times
  // slower. The references found are the same: no reference starts at the
  // character taken, since every spelling begins with a word character, nor
  // where the last match ended, since that follows its last digit.
  const regex = new RegExp(
    `(^|[^${WORD}])(${spellingAlternation(list)})\\.?[${WS}]+([0-9]{1,3})` +
      `(?:${gap}:${gap}([0-9]{1,3})(?:${gap}-${gap}([0-9]{1,3}))?)?(?![${WORD}])`,
    'gi',
  );
  return { names, table, list, regex };
}

// The index of the canonical book list, made while the page starts and the
// text is still on its way: a load of the usual text then only confirms the
// list instead of building (and allocating) right after the big parse.
const CANONICAL = makeIndex(Object.keys(BOOK_ALIASES));

export function buildIndex() {
  const same = BOOK_NAMES.length === CANONICAL.names.length && BOOK_NAMES.every((n, i) => n === CANONICAL.names[i]);
  const index = same ? CANONICAL : makeIndex(BOOK_NAMES);
  aliasToBook = index.table;
  spellings = index.list;
  refRegex = index.regex;
}

/** @returns {ReferenceMatch[]} */
export function scan(text) {
  const found = [];
  if (refRegex === null || typeof text !== 'string' || text === '') return found;
  const re = refRegex;
  re.lastIndex = 0; // every call searches from the start
  let m;
  while ((m = re.exec(text)) !== null) {
    const book = resolveBook(m[2]);
    const ref = {
      book,
      chapter: Number(m[3]),
      startVerse: m[4] === undefined ? null : Number(m[4]),
      endVerse: m[5] === undefined ? null : Number(m[5]),
    };
    const start = m.index + m[1].length; // past the boundary character
    if (isValid(ref)) found.push({ start, end: m.index + m[0].length, ref });
  }
  return found;
}

function isCount(n) {
  return Number.isInteger(n);
}

export function isValid(ref) {
  if (ref === null || typeof ref !== 'object') return false;
  const chapters = chaptersOf(ref.book);
  if (chapters === null) return false;
  const { chapter, startVerse, endVerse } = ref;
  if (!isCount(chapter) || chapter < 1 || chapter > chapters.length) return false;
  if (startVerse === null || startVerse === undefined) return true;
  const count = chapters[chapter - 1].length;
  if (!isCount(startVerse) || startVerse < 1 || startVerse > count) return false;
  if (endVerse === null || endVerse === undefined) return true;
  return isCount(endVerse) && endVerse >= startVerse && endVerse <= count;
}

export function refDisplay(ref) {
  const head = `${ref.book} ${ref.chapter}`;
  if (ref.startVerse === null || ref.startVerse === undefined) return head;
  if (ref.endVerse === null || ref.endVerse === undefined || ref.endVerse === ref.startVerse) {
    return `${head}:${ref.startVerse}`;
  }
  return `${head}:${ref.startVerse}-${ref.endVerse}`;
}

/** @returns {VerseRecord[]} */
export function versesForRef(ref) {
  if (ref === null || typeof ref !== 'object') return [];
  const chapters = chaptersOf(ref.book);
  const { chapter, startVerse, endVerse } = ref;
  if (chapters === null || !isCount(chapter) || chapter < 1 || chapter > chapters.length) return [];
  const verses = chapters[chapter - 1];
  const given = (v) => v !== null && v !== undefined;
  if ((given(startVerse) && !isCount(startVerse)) || (given(endVerse) && !isCount(endVerse))) return [];
  const first = Math.max(1, given(startVerse) ? startVerse : 1);
  const last = Math.min(verses.length, given(endVerse) ? endVerse : given(startVerse) ? startVerse : verses.length);
  const out = [];
  for (let v = first; v <= last; v++) out.push({ verse: v, text: verses[v - 1] });
  return out;
}

/** @returns {Passage|null} */
export function lookup(reference) {
  const [first] = scan(reference);
  if (first === undefined) return null;
  const { book, chapter } = first.ref;
  return { book, chapter, verses: versesForRef(first.ref) };
}

export function referenceLabel(p) {
  const first = p.verses[0].verse;
  const last = p.verses[p.verses.length - 1].verse;
  const head = `${p.book} ${p.chapter}:${first}`;
  return first === last ? head : `${head}-${last}`;
}

/** @returns {SearchHit[]} */
export function search(phrase, limit = 100) {
  const hits = [];
  if (BOOKS === null || typeof phrase !== 'string' || BLANK.test(phrase)) return hits;
  const max = typeof limit === 'number' && limit >= 1 ? Math.floor(limit) : 100;
  const needle = phrase.toLowerCase();
  for (const book of BOOK_NAMES) {
    const chapters = BOOKS[book];
    for (let c = 0; c < chapters.length; c++) {
      const verses = chapters[c];
      for (let v = 0; v < verses.length; v++) {
        const text = verses[v];
        if (text.toLowerCase().includes(needle)) {
          hits.push({ ref: `${book} ${c + 1}:${v + 1}`, text });
          if (hits.length >= max) return hits;
        }
      }
    }
  }
  return hits;
}
