// The scan differential in JavaScriptCore: jsc -m <this> -- <kjv.json> <count>
// Prints "same" or the first difference as JSON.
import * as bible from '../../src/bible.js';
import { firstDifference } from './scan-differential.mjs';

const [assetPath, count] = arguments;
const text = readFile(assetPath);
globalThis.fetch = async () => ({ text: async () => text });
await bible.loadBible();
const difference = firstDifference(bible, Number(count));
print(difference === null ? 'same' : JSON.stringify(difference));
