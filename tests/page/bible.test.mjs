// The Scripture engine over the committed King James text.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { stubFetch } from './load-bible.mjs';
import { firstDifference } from './scan-differential.mjs';
import * as bible from '../../src/bible.js';

const JSC = '/usr/bin/jsc';

before(async () => {
  stubFetch();
  await bible.loadBible();
});

const ref = (book, chapter, startVerse = null, endVerse = null) => ({ book, chapter, startVerse, endVerse });

describe('store', () => {
  test('book names, chapters and verses', () => {
    assert.equal(bible.BOOK_NAMES.length, 66);
    assert.equal(bible.BOOK_NAMES[0], 'Genesis');
    assert.equal(bible.BOOK_NAMES[21], 'Song of Solomon');
    assert.equal(bible.BOOK_NAMES[65], 'Revelation');
    assert.equal(bible.BOOKS.Psalms.length, 150);
    assert.equal(bible.BOOKS.Psalms[118].length, 176);
    assert.equal(bible.BOOKS.Obadiah.length, 1);
    assert.equal(bible.BOOKS.Obadiah[0].length, 21);
    assert.ok(bible.BOOKS.Genesis[0][1].includes('[was]'));
  });

  test('only the exact canonical name is a book of the store', () => {
    for (const name of ['genesis', 'GENESIS', 'Gen', 'Psalm', 'toString', 'constructor', '__proto__']) {
      assert.equal(bible.isValid(ref(name, 1)), false, name);
      assert.deepEqual(bible.versesForRef(ref(name, 1)), [], name);
    }
  });
});

describe('book names and aliases', () => {
  test('the alias table has 198 abbreviations over the 66 books in canonical order', () => {
    assert.deepEqual(Object.keys(bible.BOOK_ALIASES), bible.BOOK_NAMES);
    const counts = Object.values(bible.BOOK_ALIASES).map((a) => a.length);
    assert.equal(counts.reduce((a, b) => a + b), 198);
    const histogram = [1, 2, 3, 4, 5].map((n) => counts.filter((c) => c === n).length);
    assert.deepEqual(histogram, [4, 24, 16, 12, 10]);
    assert.equal(bible.aliasToBook.size, 264);
    assert.deepEqual(bible.spellings.slice(0, 6), ['Genesis', 'Gen', 'Ge', 'Gn', 'Exodus', 'Exod']);
    assert.deepEqual(bible.spellings.slice(-5), ['Revelation', 'Rev', 'Re', 'Rv', 'Apocalypse']);
  });

  test('every spelling resolves in any letter case, and inside a reference', () => {
    const mixes = [(s) => s, (s) => s.toUpperCase(), (s) => s.toLowerCase(),
      (s) => [...s].map((c, i) => (i % 2 ? c.toUpperCase() : c.toLowerCase())).join('')];
    for (const [name, aliases] of Object.entries(bible.BOOK_ALIASES)) {
      for (const spelling of [name, ...aliases]) {
        for (const mix of mixes) {
          const written = mix(spelling);
          assert.equal(bible.resolveBook(written), name, written);
          const [m] = bible.scan(`${written} 1`);
          assert.equal(m?.ref.book, name, `${written} 1`);
          assert.deepEqual([m.start, m.end], [0, written.length + 2]);
        }
      }
    }
  });

  test('whitespace and full stops in written names', () => {
    for (const written of ['1  John', '1\tJohn', '1\nJohn', '1\u00a0John', ' 1 John ', '1 . John', '1. John']) {
      assert.equal(bible.resolveBook(written), '1 John', JSON.stringify(written));
    }
    assert.equal(bible.resolveBook('Rev.'), 'Revelation');
    assert.equal(bible.normalize(' Song \u3000of\u2028 SOLOMON. '), 'song of solomon');
    assert.equal(bible.normalize('a\u0085b\u200bc\u180e'), 'a\u0085b\u200bc\u180e', 'not whitespace');
  });

  const collisions = [
    ['Phil', 'Philippians'], ['Philem', 'Philemon'], ['Phlm', 'Philemon'], ['Phm', 'Philemon'],
    ['Jud', 'Jude'], ['Judg', 'Judges'], ['Jon', 'Jonah'], ['Jn', 'John'], ['Jhn', 'John'],
    ['Co', 'Colossians'], ['1 Co', '1 Corinthians'], ['Ti', 'Titus'], ['1 Ti', '1 Timothy'],
    ['Song', 'Song of Solomon'], ['Song of Songs', 'Song of Solomon'], ['Am', 'Amos'], ['Is', 'Isaiah'],
    ['Apocalypse', 'Revelation'], ['1Chr', '1 Chronicles'], ['1Ch', '1 Chronicles'],
    ['I John', '1 John'], ['II John', '2 John'], ['III John', '3 John'],
    // no spelling
    ['I Chronicles', null], ['II Thessalonians', null], ['I Timothy', null], ['II Peter', null],
    ['1Chron', null], ['1Thes', null], ['1Jhn', null], ['1Samuel', null], ['2John', null], ['Jo', null],
  ];
  test('colliding and missing spellings', () => {
    for (const [written, book] of collisions) assert.equal(bible.resolveBook(written), book, written);
  });
});

describe('reference grammar', () => {
  // [text, [[book, chapter, startVerse, endVerse, start, end], ...]]
  const NUL = '\u0000';
  const rows = [
    ['the answer is 5', [['Isaiah', 5, null, null, 11, 15]]],
    ['I am 5 years old', [['Amos', 5, null, null, 2, 6]]],
    ['act 2', [['Acts', 2, null, null, 0, 5]]],
    ['Song of Solomon 2:1', [['Song of Solomon', 2, 1, null, 0, 19]]],
    ['Song 2', [['Song of Solomon', 2, null, null, 0, 6]]],
    ['Song  of\nSolomon 2:1', [['Song of Solomon', 2, 1, null, 0, 20]]],
    ['1 John 3:16', [['1 John', 3, 16, null, 0, 11]]],
    ['John 3:16', [['John', 3, 16, null, 0, 9]]],
    ['1John 3:16', []],
    ['1Co 13', [['1 Corinthians', 13, null, null, 0, 6]]],
    ['II John 1', [['2 John', 1, null, null, 0, 9]]],
    ['III John 1', [['3 John', 1, null, null, 0, 10]]],
    ['II John 2', []],
    ['John 1234', []],
    ['John 123', []],
    ['Gen.1:1', []],
    ['Gen. 1:1', [['Genesis', 1, 1, null, 0, 8]]],
    ['Gen . 1:1', []],
    ['John 3 : 16', [['John', 3, 16, null, 0, 11]]],
    ['Gen  1 : 1  -  3', [['Genesis', 1, 1, 3, 0, 16]]],
    ['John 3 16', [['John', 3, null, null, 0, 6]]],
    ['John 3:16-', [['John', 3, 16, null, 0, 9]]],
    ['John 3:16-16', [['John', 3, 16, 16, 0, 12]]],
    ['John 3:18-16', []],
    ['John 3:16a', [['John', 3, null, null, 0, 6]]],
    ['John 3:1000', [['John', 3, null, null, 0, 6]]],
    ['John 3:16-17a', [['John', 3, 16, null, 0, 9]]],
    ['John 3:16\u201317', [['John', 3, 16, null, 0, 9]]],
    ['Gen 1:1-2:3', [['Genesis', 1, 1, 2, 0, 9]]],
    ['John 003:016', [['John', 3, 16, null, 0, 12]]],
    ['John 0', []],
    ['John 3:0', []],
    ['Jude 1:30', []],
    ['Jude 5', []],
    ['Jude 1:5', [['Jude', 1, 5, null, 0, 8]]],
    ['Psalm 151', []],
    ['Ps 119:176', [['Psalms', 119, 176, null, 0, 10]]],
    ['Ps 119:177', []],
    ['1 John 6:1', []],
    ['Gen 51:2 John 3:16', [['John', 3, 16, null, 9, 18]]],
    ['Job. 2', [['Job', 2, null, null, 0, 6]]],
    ['John\n3:16', [['John', 3, 16, null, 0, 9]]],
    ['1\nJohn 3:16', [['1 John', 3, 16, null, 0, 11]]],
    [`${NUL}John 3:16${NUL}`, [['John', 3, 16, null, 1, 10]]],
    [`Gen 1:1${NUL}John 3:16`, [['Genesis', 1, 1, null, 0, 7], ['John', 3, 16, null, 8, 17]]],
    [`John${NUL}3:16`, []],
    [`1${NUL}John 3:16`, [['John', 3, 16, null, 2, 11]]],
    ['John\u00a03:16', [['John', 3, 16, null, 0, 9]]],
    ['John\ufeff3:16', [['John', 3, 16, null, 0, 9]]],
    ['John\u00853:16', []],
    ['John\u180e3:16', []],
    ['John\u200b3:16', []],
    ['John\u001f3:16', []],
    ['StJohn 3:16', []],
    ['_John 3:16', []],
    ['-John 3:16', [['John', 3, 16, null, 1, 10]]],
    ['\u00e9John 3:16', [['John', 3, 16, null, 1, 10]]],
    ['John 3:16\u00e9', [['John', 3, 16, null, 0, 9]]],
    ['\u{1F600}John 3:16', [['John', 3, 16, null, 2, 11]]],
    ['JOHN 3:16', [['John', 3, 16, null, 0, 9]]],
    ['jn 3:16', [['John', 3, 16, null, 0, 7]]],
    ['John \uff13:16', []],
    ['John \u0663:16', []],
    ['\u017fong 2', []],
    ['Jo\u212Ael 1', []],
    ['\u0131s 5', []],
    ['', []],
  ];
  test('scan finds exactly the listed references and spans', () => {
    for (const [text, expected] of rows) {
      const got = bible.scan(text).map((m) => [m.ref.book, m.ref.chapter, m.ref.startVerse, m.ref.endVerse, m.start, m.end]);
      assert.deepEqual(got, expected, JSON.stringify(text));
    }
  });

  test('every call starts afresh and returns fresh records', () => {
    const a = bible.scan('John 3:16 and Ps 23');
    const b = bible.scan('John 3:16 and Ps 23');
    assert.equal(a.length, 2);
    assert.deepEqual(a, b);
    assert.notEqual(a[0].ref, b[0].ref);
    assert.deepEqual(bible.scan('Ps 23').map((m) => m.start), [0]);
  });

  test('isValid at the edges of books and chapters', () => {
    const cases = [
      [ref('John', 0), false], [ref('John', 21), true], [ref('John', 22), false],
      [ref('John', 3, 36), true], [ref('John', 3, 37), false], [ref('John', 3, 0), false],
      [ref('John', 3, 16, 16), true], [ref('John', 3, 16, 15), false], [ref('John', 3, 16, 36), true],
      [ref('John', 3, 16, 37), false], [ref('Jn', 3, 16), false], [ref('Revelation', 22, 21), true],
    ];
    for (const [r, want] of cases) assert.equal(bible.isValid(r), want, JSON.stringify(r));
  });

  test('refDisplay writes the canonical name without leading zeros', () => {
    assert.equal(bible.refDisplay(ref('John', 3, 16, 16)), 'John 3:16');
    assert.equal(bible.refDisplay(ref('Psalms', 23)), 'Psalms 23');
    assert.equal(bible.refDisplay(ref('Genesis', 1, 1, 3)), 'Genesis 1:1-3');
    assert.deepEqual(bible.scan('Ps 23 1Co 13 John 003:016').map((m) => bible.refDisplay(m.ref)),
      ['Psalms 23', '1 Corinthians 13', 'John 3:16']);
  });

  test('escapeRe escapes every pattern metacharacter', () => {
    const meta = '.*+?^${}()|[]\\';
    assert.equal(bible.escapeRe(meta), [...meta].map((c) => '\\' + c).join(''));
    assert.ok(new RegExp(`^${bible.escapeRe(meta)}$`).test(meta));
  });

  // The engine factors the spellings into a prefix tree, folds case with the
  // i flag and takes the start boundary's character into the match; it must
  // find exactly what the grammar's plain form (with a look-behind) finds.
  test('scan matches the plain look-behind pattern on generated text', () => {
    assert.equal(firstDifference(bible, 3000), null);
  });

  test('and so it does in JavaScriptCore', { skip: !existsSync(JSC) && 'no jsc shell' }, () => {
    const script = fileURLToPath(new URL('./scan-differential.jsc.mjs', import.meta.url));
    const asset = fileURLToPath(new URL('../../src/assets/kjv.json', import.meta.url));
    assert.equal(execFileSync(JSC, ['-m', script, '--', asset, '3000'], { encoding: 'utf8' }).trim(), 'same');
  });
});

describe('lookup, labels and verses', () => {
  const table = [
    ['John 3:16', 'John', 3, 16, 16, 'John 3:16'],
    ['John 3', 'John', 3, 1, 36, 'John 3:1-36'],
    ['Psalm 117', 'Psalms', 117, 1, 2, 'Psalms 117:1-2'],
    ['Psalm 119', 'Psalms', 119, 1, 176, 'Psalms 119:1-176'],
    ['see Jn 3:16-18 please', 'John', 3, 16, 18, 'John 3:16-18'],
    ['John 3:16-16', 'John', 3, 16, 16, 'John 3:16'],
    ['John 3:18-16 Gen 1:1', 'Genesis', 1, 1, 1, 'Genesis 1:1'],
    ['1 John 6:1 and 2 John 1:13', '2 John', 1, 13, 13, '2 John 1:13'],
    ['Obadiah 1', 'Obadiah', 1, 1, 21, 'Obadiah 1:1-21'],
  ];
  test('lookup and referenceLabel', () => {
    for (const [input, book, chapter, first, last, label] of table) {
      const p = bible.lookup(input);
      assert.equal(p.book, book, input);
      assert.equal(p.chapter, chapter, input);
      assert.deepEqual(p.verses.map((v) => v.verse), Array.from({ length: last - first + 1 }, (_, i) => first + i));
      assert.equal(p.verses[0].text, bible.BOOKS[book][chapter - 1][first - 1]);
      assert.equal(bible.referenceLabel(p), label, input);
    }
    for (const input of ['Jude 5', 'Jude 1:25-30', '', 'nothing here']) assert.equal(bible.lookup(input), null, input);
  });

  test('versesForRef clamps to the chapter', () => {
    const verses = (r) => bible.versesForRef(r).map((v) => v.verse);
    assert.deepEqual(verses(ref('John', 3, 30)), [30]);
    assert.deepEqual(verses(ref('John', 3, 35, 99)), [35, 36]);
    assert.deepEqual(verses(ref('John', 3, 18, 16)), []);
    assert.deepEqual(verses(ref('John', 3, 37)), []);
    assert.deepEqual(verses(ref('John', 3, 0, 2)), [1, 2]);
    assert.deepEqual(verses(ref('John', 22)), []);
    assert.deepEqual(verses(ref('John', 0)), []);
    assert.deepEqual(verses(ref('Jn', 3)), []);
    assert.equal(bible.versesForRef(ref('John', 11, 35))[0].text, 'Jesus wept.');
  });
});

describe('phrase search', () => {
  const labels = (hits) => hits.map((h) => h.ref);
  const countAll = (phrase) => bible.search(phrase, Infinity).length;

  test('love: 546 verses, the first 100 in canonical order', () => {
    assert.equal(countAll('love'), 546);
    const hits = bible.search('love');
    assert.equal(hits.length, 100);
    assert.equal(hits[0].ref, 'Genesis 22:2');
    assert.equal(hits[98].ref, 'Psalms 52:3');
    assert.equal(hits[99].ref, 'Psalms 52:4');
    assert.deepEqual(labels(bible.search('LOVE')), labels(hits));
    assert.equal(hits[0].text, bible.BOOKS.Genesis[21][1]);
  });

  test('figures of the text', () => {
    assert.equal(countAll(' love'), 439);
    assert.equal(countAll('love '), 213);
    assert.equal(bible.search('selah')[0].ref, 'Genesis 5:21');
    assert.deepEqual(bible.search('darkness was upon'), []);
    assert.deepEqual(labels(bible.search('darkness [was] upon')), ['Genesis 1:2']);
    assert.deepEqual(bible.search('jesus wept'), [{ ref: 'John 11:35', text: 'Jesus wept.' }]);
    assert.deepEqual(bible.search('john 3:16'), []);
    assert.equal(bible.search('the')[99].ref, 'Genesis 4:25');
    assert.deepEqual(labels(bible.search('\u212Aing')), labels(bible.search('king')));
    assert.deepEqual(labels(bible.search('love', 3)), labels(bible.search('love')).slice(0, 3));
  });

  test('blank phrases find nothing', () => {
    for (const phrase of ['', '   ', '\u00a0\u00a0', '\t\n', '\ufeff']) assert.deepEqual(bible.search(phrase), [], JSON.stringify(phrase));
  });
});

describe('bad input never throws', () => {
  const texts = ['', 'x'.repeat(1 << 20), ' '.repeat(1 << 20), '1' + ' '.repeat(1 << 20) + 'John 3:16',
    'John 3' + ' '.repeat(1 << 16) + ':', '\ud800', 'John \udc00 3:16', '\u0000'.repeat(1000),
    'John 3:16'.repeat(10000), '\u{10FFFF}'.repeat(100)];
  const others = [undefined, null, 5, {}, [], true, Symbol('s')];
  const records = [null, undefined, {}, [], 'John 3:16', ref('John', '3'), ref('John', 1.5), ref('John', NaN),
    ref('John', Infinity), ref('John', -1), ref('John', 3, '16'), ref('John', 3, 1.5), ref('John', 3, 16, NaN),
    ref('John', 3, 16, Infinity), ref('John', 3, -5, -1), ref(undefined, 3), ref({}, 3), ref('hasOwnProperty', 1)];

  test('strings of every kind', () => {
    for (const t of texts) {
      assert.ok(Array.isArray(bible.scan(t)));
      const passage = bible.lookup(t);
      assert.ok(passage === null || passage.verses.length > 0);
      assert.ok(bible.search(t).length <= 100);
    }
    assert.deepEqual(bible.scan(texts[3]).map((m) => m.ref.book), ['1 John']);
  });

  test('values that are not strings, and odd reference records', () => {
    for (const v of others) {
      assert.deepEqual(bible.scan(v), []);
      assert.equal(bible.lookup(v), null);
      assert.deepEqual(bible.search(v), []);
    }
    for (const r of records) {
      assert.equal(bible.isValid(r), false, String(r && JSON.stringify(r)));
      assert.deepEqual(bible.versesForRef(r).filter((v) => typeof v.text !== 'string'), []);
    }
    assert.deepEqual(bible.search('love', 0).length, 100);
    assert.deepEqual(bible.search('love', 'x').length, 100);
  });
});
