// Which product this page belongs to. The page's files name none: the host
// reports its identity once, and without a host the neutral one stands.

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

/**
 * Resolves with the page's identity record, asked of the host's command part
 * (see main.js; absent in a browser); never rejects.
 */
export async function loadEdition(commands) {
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
