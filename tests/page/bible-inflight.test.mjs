// Two loads in flight and a body that does not parse, from an empty store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ASSET_TEXT } from './load-bible.mjs';
import * as bible from '../../src/bible.js';

test('a body that does not parse rejects with the parse error and leaves the store empty', async () => {
  globalThis.fetch = async () => ({ status: 500, text: async () => '<html>error</html>' });
  await assert.rejects(bible.loadBible(), SyntaxError);
  assert.equal(bible.isLoaded(), false);
});

test('two loads in flight: two requests, each resolves with its own parse, the later one stays', async () => {
  const pending = [];
  globalThis.fetch = (url) =>
    new Promise((resolve) => pending.push(() => resolve({ text: async () => ASSET_TEXT, url })));
  const first = bible.loadBible();
  const second = bible.loadBible();
  await new Promise((r) => setImmediate(r));
  assert.equal(pending.length, 2);
  pending[1]();
  const b = await second;
  pending[0]();
  const a = await first;
  assert.notEqual(a, b);
  assert.equal(bible.BOOKS, a, 'the later completion wins');
  assert.equal(bible.BOOK_NAMES.length, 66);
  assert.equal(bible.BOOK_NAMES[21], 'Song of Solomon');
  assert.equal(bible.scan('Ps 23').length, 1);
});
