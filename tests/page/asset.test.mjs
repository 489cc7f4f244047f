// The committed Bible text has exactly the form the Scripture engine relies on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const bytes = readFileSync(new URL('../../src/assets/kjv.json', import.meta.url));
const raw = bytes.toString('latin1');

// [name, chapters, verses]
const BOOK_TABLE = [
  ['Genesis', 50, 1533], ['Exodus', 40, 1213], ['Leviticus', 27, 859], ['Numbers', 36, 1288],
  ['Deuteronomy', 34, 959], ['Joshua', 24, 658], ['Judges', 21, 618], ['Ruth', 4, 85],
  ['1 Samuel', 31, 810], ['2 Samuel', 24, 695], ['1 Kings', 22, 816], ['2 Kings', 25, 719],
  ['1 Chronicles', 29, 942], ['2 Chronicles', 36, 822], ['Ezra', 10, 280], ['Nehemiah', 13, 406],
  ['Esther', 10, 167], ['Job', 42, 1070], ['Psalms', 150, 2461], ['Proverbs', 31, 915],
  ['Ecclesiastes', 12, 222], ['Song of Solomon', 8, 117], ['Isaiah', 66, 1292], ['Jeremiah', 52, 1364],
  ['Lamentations', 5, 154], ['Ezekiel', 48, 1273], ['Daniel', 12, 357], ['Hosea', 14, 197],
  ['Joel', 3, 73], ['Amos', 9, 146], ['Obadiah', 1, 21], ['Jonah', 4, 48],
  ['Micah', 7, 105], ['Nahum', 3, 47], ['Habakkuk', 3, 56], ['Zephaniah', 3, 53],
  ['Haggai', 2, 38], ['Zechariah', 14, 211], ['Malachi', 4, 55], ['Matthew', 28, 1071],
  ['Mark', 16, 678], ['Luke', 24, 1151], ['John', 21, 879], ['Acts', 28, 1007],
  ['Romans', 16, 433], ['1 Corinthians', 16, 437], ['2 Corinthians', 13, 257], ['Galatians', 6, 149],
  ['Ephesians', 6, 155], ['Philippians', 4, 104], ['Colossians', 4, 95], ['1 Thessalonians', 5, 89],
  ['2 Thessalonians', 3, 47], ['1 Timothy', 6, 113], ['2 Timothy', 4, 83], ['Titus', 3, 46],
  ['Philemon', 1, 25], ['Hebrews', 13, 303], ['James', 5, 108], ['1 Peter', 5, 105],
  ['2 Peter', 3, 61], ['1 John', 5, 105], ['2 John', 1, 13], ['3 John', 1, 14],
  ['Jude', 1, 25], ['Revelation', 22, 404],
];

const bible = JSON.parse(raw);
const allVerses = Object.values(bible).flat(2);

test('the file is compact ASCII JSON without a final newline', () => {
  assert.equal(bytes.length, 4246943);
  assert.ok(bytes.every((b) => b >= 0x20 && b < 0x7f), 'printable ASCII only');
  assert.notEqual(raw.at(-1), '\n');
  assert.ok(!raw.includes('\\'), 'no escape sequences');
  // Outside strings only the structural characters remain: no whitespace at all.
  const outside = raw.replace(/"[^"]*"/g, '');
  assert.match(outside, /^[{}[\]:,]*$/);
  assert.equal(raw, JSON.stringify(bible), 'serialises back to the same bytes');
});

test('books, chapters and verses follow the canonical table', () => {
  assert.deepEqual(Object.keys(bible), BOOK_TABLE.map(([name]) => name));
  for (const [name, chapters, verses] of BOOK_TABLE) {
    assert.equal(bible[name].length, chapters, `${name} chapters`);
    assert.equal(bible[name].reduce((n, ch) => n + ch.length, 0), verses, `${name} verses`);
  }
  assert.equal(Object.values(bible).flat(1).length, 1189);
  assert.equal(allVerses.length, 31102);
  assert.equal(bible.Psalms[118].length, 176);
  assert.equal(bible.Psalms[116].length, 2);
  assert.ok(Object.values(bible).flat(1).every((ch) => ch.length >= 2));
});

test('verse strings hold plain text with supplied words in brackets', () => {
  let bracketed = 0;
  let stretches = 0;
  let opening = 0;
  let longest = 0;
  for (const v of allVerses) {
    assert.match(v, /^[A-Za-z !'(),\-.:;?[\]]+$/);
    assert.ok(v.length >= 11 && v.length <= 534, v);
    assert.ok(!v.startsWith(' ') && !v.endsWith(' ') && !v.includes('  '), v);
    // Brackets pair up within the verse, never nest, never empty, no inner edge spaces.
    assert.match(v, /^(?:[^[\]]|\[[^[\]\s][^[\]]*(?<!\s)\])*$/, v);
    const found = v.match(/\[[^\]]*\]/g) ?? [];
    if (found.length > 0) bracketed++;
    stretches += found.length;
    for (const s of found) longest = Math.max(longest, s.length - 2);
    if (v.startsWith('[')) opening++;
    assert.ok(!v.endsWith(']'), v);
  }
  assert.equal(bracketed, 14233);
  assert.equal(stretches, 21476);
  assert.equal(opening, 487);
  assert.equal(longest, 56);
  assert.ok(Math.abs(allVerses.reduce((n, v) => n + v.length, 0) / allVerses.length - 133) < 1);
  assert.equal(bible.Genesis[0][1].includes('[was]'), true);
});
