// Test helper: answers the engine's fetch from the committed asset, counting requests.
import { readFileSync } from 'node:fs';

export const ASSET_TEXT = readFileSync(new URL('../../src/assets/kjv.json', import.meta.url), 'utf8');

export function stubFetch({ fail = () => false } = {}) {
  const calls = [];
  globalThis.fetch = async (url) => {
    calls.push(String(url));
    if (fail(calls.length)) throw new TypeError('Failed to fetch');
    return { status: 200, text: async () => ASSET_TEXT, json: async () => JSON.parse(ASSET_TEXT) };
  };
  return calls;
}
