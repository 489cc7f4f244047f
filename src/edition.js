// Which product this page belongs to. The page's files name none: the host
// reports its identity once, and without a host the neutral one stands.

// The host's global object (see main.js for its shape); absent in a browser.
const shellApi = globalThis.shellApi ?? null;

const NEUTRAL = Object.freeze({
  id: 'full',
  displayName: 'Editor',
  productSlug: 'editor',
  hasCodingTools: true,
  bibleProminent: false,
});

// EditionRecord field <- AppInfo key
const FIELDS = [
  ['id', 'edition'],
  ['displayName', 'name'],
  ['productSlug', 'slug'],
  ['hasCodingTools', 'hasCodingTools'],
  ['bibleProminent', 'bibleProminent'],
];

/** Resolves with the page's identity record; never rejects. */
export async function loadEdition() {
  const commands = shellApi?.shellCommands;
  if (commands === undefined || commands === null) return NEUTRAL;
  try {
    const info = await commands.callCommand('app_info');
    const record = {};
    // Values are taken as sent; a key the reply lacks leaves its field absent.
    for (const [field, key] of FIELDS) if (Object.hasOwn(info, key)) record[field] = info[key];
    return record;
  } catch {
    return NEUTRAL;
  }
}
