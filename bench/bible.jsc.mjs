// The Scripture engine's workload in JavaScriptCore. Started by
// bible.bench.mjs as: jsc -m bench/bible.jsc.mjs -- <path of kjv.json>
// Prints the figures as one line of JSON.
import { measure } from './bible-workload.mjs';

const [assetPath] = arguments;
const figures = await measure({
  text: readFile(assetPath),
  now: () => preciseTime() * 1000,
  gc: () => fullGC(),
});
print(JSON.stringify(figures));
