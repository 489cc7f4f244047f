// The store's load lifecycle. Runs in a process of its own, so the engine starts empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stubFetch } from './load-bible.mjs';
import * as bible from '../../src/bible.js';

test('before any load the engine answers empty', () => {
  assert.equal(bible.isLoaded(), false);
  assert.deepEqual(bible.BOOK_NAMES, []);
  assert.equal(bible.resolveBook('Genesis'), null);
  assert.deepEqual(bible.scan('John 3:16'), []);
  assert.equal(bible.isValid({ book: 'Genesis', chapter: 1, startVerse: null, endVerse: null }), false);
  assert.deepEqual(bible.versesForRef({ book: 'Genesis', chapter: 1, startVerse: 1, endVerse: null }), []);
  assert.equal(bible.lookup('John 3:16'), null);
  assert.deepEqual(bible.search('love'), []);
});

test('a failed request rejects, changes nothing, and the next call requests again', async () => {
  const calls = stubFetch({ fail: (n) => n === 1 });
  await assert.rejects(bible.loadBible(), TypeError);
  assert.equal(bible.isLoaded(), false);
  assert.deepEqual(bible.BOOK_NAMES, []);
  await bible.loadBible();
  assert.deepEqual(calls, ['assets/kjv.json', 'assets/kjv.json']);
  assert.equal(bible.isLoaded(), true);
});

test('once loaded, a call resolves with the same object without a request', async () => {
  const calls = stubFetch();
  const a = await bible.loadBible();
  const b = await bible.loadBible();
  assert.equal(a, b);
  assert.equal(a, bible.BOOKS);
  assert.deepEqual(calls, []);
});
