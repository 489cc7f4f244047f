// The start module: application state, command routing, the status bar, the
// Bible panel and the document lifecycle.
//
// The host reaches the page through one global object, `window.shellApi`,
// present before the page's first script under the host and absent in a
// plain browser (edition.js reads the same name):
//   shellApi.shellCommands.callCommand(name, args?) -> Promise<reply>, rejects with an error text
//   shellApi.shellDialogs.openFilePicker({multiple, filters}) -> Promise<path|null>
//   shellApi.shellDialogs.saveFilePicker({defaultPath, filters}) -> Promise<path|null>
//   shellApi.shellDialogs.confirmBox(message, {title}) -> Promise<boolean>
import { loadEdition } from './edition.js';
import { Editor, cleanFragment, plainTextFragment } from './editor.js';
import { loadBible, lookup, referenceLabel, search } from './bible.js';
import { initReferenceHover, refreshReferences } from './references.js';

const shellApi = globalThis.shellApi ?? null;
const hasShell = shellApi !== null && shellApi.shellCommands != null;

const state = {
  filePath: null,
  dirty: false,
  edition: null,
};

const $ = (id) => document.getElementById(id);
const editorEl = $('editor');
const editor = new Editor(editorEl, markDirty);
let refTimer = 0;
editorEl.addEventListener('input', scheduleRefs);

// Counted on every change, and on every replacement of the whole document, so
// that a save finishing late can tell whether what it wrote is still current.
let revision = 0;
let documentId = 0;

const COMMANDS = new Map([
  ['new', newDoc],
  ['open', openDoc],
  ['save', saveDoc],
  ['export-html', exportHTML],
  ['toggle-bible', toggleBible],
  ['bold', () => editor.exec('bold')],
  ['italic', () => editor.exec('italic')],
  ['underline', () => editor.exec('underline')],
  ['bigger', () => editor.exec('bigger')],
  ['smaller', () => editor.exec('smaller')],
]);

const SHORTCUTS = new Map([
  ['n', 'new'],
  ['o', 'open'],
  ['s', 'save'],
  ['b', 'bold'],
  ['i', 'italic'],
  ['u', 'underline'],
]);

main();

async function main() {
  state.edition = await loadEdition();
  $('edition-badge').textContent = state.edition.displayName;
  if (state.edition.bibleProminent === true) $('bible-panel').removeAttribute('hidden');
  wireToolbar();
  wireShortcuts();
  refreshStatus();
  initReferenceHover(editorEl);
  // Not awaited: the document is usable at once and marked once the text is here.
  loadBible().then(
    () => refreshReferences(editorEl),
    () => {},
  );
  editor.focus();
}

function run(name) {
  const operation = COMMANDS.get(name);
  if (operation !== undefined) operation();
}

function scheduleRefs() {
  clearTimeout(refTimer);
  refTimer = setTimeout(() => refreshReferences(editorEl), 160);
}

// Enter in a panel box does what the box's button does, and nothing more: the
// insertion moves the focus into the document, where the key's own default
// would land as a new line.
function onEnter(handler) {
  return (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    handler();
  };
}

function wireToolbar() {
  $('toolbar').addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('button[data-cmd]') : null;
    if (button !== null) run(button.getAttribute('data-cmd'));
  });
  $('ref-insert').addEventListener('click', insertPassage);
  $('ref-input').addEventListener('keydown', onEnter(insertPassage));
  $('search-go').addEventListener('click', runSearch);
  $('search-input').addEventListener('keydown', onEnter(runSearch));
  document.addEventListener('selectionchange', refreshToolbarStates);
}

function wireShortcuts() {
  window.addEventListener('keydown', (event) => {
    if (!event.ctrlKey && !event.metaKey) return;
    // The key value is the character the layout produces, not the key's position.
    const name = SHORTCUTS.get(String(event.key).toLowerCase());
    if (name === undefined) return;
    event.preventDefault();
    run(name);
  });
}

// ---- Status bar and document title ----

let infoTimer = 0;

function baseName(path) {
  if (path === null || path === undefined || path === '') return 'Untitled';
  const pieces = String(path).split(/[/\\]/);
  return pieces[pieces.length - 1];
}

function markDirty() {
  revision++;
  if (state.dirty) return;
  state.dirty = true;
  refreshStatus();
}

function refreshStatus() {
  const name = baseName(state.filePath);
  $('status-file').textContent = name;
  $('status-dirty').textContent = state.dirty ? '• Edited' : '';
  if (state.edition !== null) {
    document.title = `${state.dirty ? '• ' : ''}${name} — ${state.edition.displayName}`;
  }
}

function flashInfo(message) {
  const info = $('status-info');
  info.textContent = message;
  clearTimeout(infoTimer);
  if (message !== '') infoTimer = setTimeout(() => (info.textContent = ''), 2500);
}

/** A message that stays until it is replaced or cleared. */
function holdInfo(message) {
  clearTimeout(infoTimer);
  $('status-info').textContent = message;
}

/** Settles once a frame has been painted, or soon when none is (a hidden window paints none). */
function nextPaint() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });
}

function refreshToolbarStates() {
  for (const [name, on] of Object.entries(editor.activeStates())) {
    const button = document.querySelector(`[data-cmd="${name}"]`);
    if (button !== null) button.classList.toggle('active', on === true);
  }
}

// ---- Bible panel ----

function escapeHTML(s) {
  return String(s).replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}

async function toggleBible() {
  const panel = $('bible-panel');
  if (!panel.hasAttribute('hidden')) {
    panel.setAttribute('hidden', '');
    editor.focus();
    return;
  }
  panel.removeAttribute('hidden');
  flashInfo('Loading Bible…');
  try {
    await loadBible();
  } catch {
    return; // the message clears itself; the next showing tries again
  }
  flashInfo('');
  // Opening the panel is asking to use it: the reference box takes the keys.
  if (!panel.hasAttribute('hidden')) $('ref-input').focus();
}

function insertPassage() {
  const passage = lookup($('ref-input').value);
  if (passage === null) {
    flashInfo('Reference not found.');
    return;
  }
  const body = passage.verses.map((v) => `<sup>${v.verse}</sup> ${escapeHTML(v.text)}`).join(' ');
  insertVerseHTML(referenceLabel(passage), body);
}

// Inserted with an empty line after it: the editing facility merges the last
// block of inserted markup with whatever follows the caret in its paragraph,
// which would pull the citation out of its quotation; the empty line takes
// that merge, and the caret lands on it, outside the quotation, for the
// writer to go on.
const AFTER_QUOTATION = '<div><br></div>';

function insertVerseHTML(label, bodyHTML) {
  editor.insertHTML(
    '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
      bodyHTML +
      ' <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">' +
      `— ${escapeHTML(label)} (KJV)</cite></blockquote>` +
      AFTER_QUOTATION,
  );
}

function runSearch() {
  renderResults(search($('search-input').value));
}

function renderResults(hits) {
  const list = $('bible-results');
  list.replaceChildren();
  for (const hit of hits) {
    const card = document.createElement('div');
    card.className = 'verse';
    card.title = 'Click to insert into the document';
    const label = document.createElement('span');
    label.className = 'ref';
    label.textContent = hit.ref;
    card.append(label, hit.text);
    card.addEventListener('click', () => insertVerseHTML(hit.ref, escapeHTML(hit.text)));
    list.append(card);
  }
  if (hits.length === 0) list.textContent = 'No results.';
}

// ---- Document lifecycle ----

const FILTERS = [
  { name: 'HTML', extensions: ['html', 'htm'] },
  { name: 'Text', extensions: ['txt', 'text'] },
];

function isHTML(path) {
  return /\.html?$/i.test(path);
}

function wrapHTMLDocument(fragment) {
  return `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n${fragment}\n</body>\n</html>\n`;
}

const pathOrNull = (value) => (typeof value === 'string' && value !== '' ? value : null);

async function openDialog() {
  if (!hasShell) return null;
  return pathOrNull(await shellApi.shellDialogs.openFilePicker({ multiple: false, filters: FILTERS }));
}

async function saveDialog(proposedName) {
  if (!hasShell) return null;
  return pathOrNull(await shellApi.shellDialogs.saveFilePicker({ defaultPath: proposedName, filters: FILTERS }));
}

function readText(path) {
  return shellApi.shellCommands.callCommand('read_file', { path });
}

function writeText(path, contents) {
  return shellApi.shellCommands.callCommand('write_file', { path, contents });
}

async function confirmDiscard() {
  if (!state.dirty) return true;
  const message = 'Discard unsaved changes?';
  if (typeof shellApi?.shellDialogs?.confirmBox === 'function') {
    return (await shellApi.shellDialogs.confirmBox(message, { title: 'Unsaved changes' })) === true;
  }
  // Under a host whose confirm answers with a promise, await gives its value.
  return (await window.confirm(message)) === true;
}

/** The surface now holds another document: the file at path, or a new one. */
function documentReplaced(path) {
  documentId++;
  state.filePath = path;
  state.dirty = false; // after the load, whose change callback marks it
  refreshStatus();
  refreshReferences(editorEl);
}

// Each operation ends quietly at the first wait that fails: nothing is shown,
// and the document, its path and its edited mark keep their values.

async function newDoc() {
  try {
    if (!(await confirmDiscard())) return;
    editor.setHTML('');
    documentReplaced(null);
  } catch {
    // see above
  }
}

async function openDoc() {
  try {
    if (!(await confirmDiscard())) return;
    const path = await openDialog();
    if (path === null) return;
    const opening = `Opening ${baseName(path)}…`;
    holdInfo(opening);
    try {
      await openFile(path);
    } finally {
      if ($('status-info').textContent === opening) flashInfo('');
    }
  } catch {
    // see above
  }
}

async function openFile(path) {
  const text = await readText(path);
  if (typeof text !== 'string') return;
  // A large file holds the page for a while from here: the message shows first.
  await nextPaint();
  if (isHTML(path)) {
    let fragment;
    try {
      fragment = cleanFragment(text);
    } catch {
      // Refused whole: the document in the surface stays as it was.
      flashInfo(`Couldn't open ${baseName(path)}: its markup cannot be made safe`);
      return;
    }
    editor.adopt(fragment, false);
  } else {
    editor.adopt(plainTextFragment(text), true);
  }
  documentReplaced(path);
}

async function saveDoc() {
  try {
    let path = state.filePath;
    if (path === null) {
      path = await saveDialog('Untitled.html');
      if (path === null) return;
    }
    // Taken after the picker has closed.
    const content = isHTML(path) ? editor.getHTML() : editorEl.innerText;
    const takenAt = revision;
    const takenFrom = documentId;
    await writeText(path, content);
    // A New or Open during the write replaced the document: it is not this file.
    if (documentId !== takenFrom) return;
    state.filePath = path;
    // An edit during the write is not on disk: keep the mark so the guard protects it.
    if (revision === takenAt) state.dirty = false;
    refreshStatus();
  } catch {
    // see above
  }
}

async function exportHTML() {
  try {
    const proposed = baseName(state.filePath).replace(/\.[^.]+$/, '') + '.html';
    const path = await saveDialog(proposed);
    if (path === null) return;
    await writeText(path, wrapHTMLDocument(editor.getHTML()));
    flashInfo(`Exported ${baseName(path)}`);
  } catch {
    // see above
  }
}
