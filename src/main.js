// The start module: application state, command routing, the status bar, the
// Bible panel and the document lifecycle.
//
// The host reaches the page through one global object, `window.shellApi`,
// present before the page's first script under the host and absent in a
// plain browser; this module alone looks it up:
//   shellApi.shellCommands.callCommand(name, args?) -> Promise<reply>, rejects with an error text
//   shellApi.shellDialogs.openFilePicker({multiple, filters}) -> Promise<path|null>
//   shellApi.shellDialogs.saveFilePicker({defaultPath, filters}) -> Promise<path|null>
//   shellApi.shellDialogs.confirmBox(message, {title}) -> Promise<boolean>
import { loadEdition } from './edition.js';
import { cleanFragment } from './cleaner.js';
import { Editor, plainTextFragment } from './editor.js';
import { loadBible, lookup, referenceLabel, search } from './bible.js';
import { escapeHTML, initReferenceHover, refreshReferences, versesHTML } from './references.js';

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
if (hasShell) {
  editor.readClipboardMarkup = (primary) =>
    shellApi.shellCommands.callCommand('read_clipboard_markup', { primary: primary === true });
  editor.readDropMarkup = () => shellApi.shellCommands.callCommand('read_drop_markup');
}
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
  answerCloseQuestions();
  state.edition = await loadEdition(shellApi?.shellCommands);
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
  restoreKeptDocument();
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
  // The bytes of a name that are not UTF-8 come as lone surrogates: shown,
  // and proposed to the picker, as U+FFFD.
  return pieces[pieces.length - 1].replace(/\p{Cs}/gu, '\uFFFD');
}

function markDirty() {
  revision++;
  if (state.dirty) {
    scheduleKeep();
    return;
  }
  state.dirty = true;
  refreshStatus(); // and with it the keep, now that the document is edited
}

function refreshStatus() {
  scheduleKeep();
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
  info.classList.remove('problem');
  clearTimeout(infoTimer);
  if (message !== '') infoTimer = setTimeout(() => (info.textContent = ''), 2500);
}

/**
 * A failure, in the status bar until the next message or the next Open, New
 * or Save that works: a message that went by unseen would leave the writer
 * believing the work was saved.
 */
function showProblem(message) {
  const info = $('status-info');
  clearTimeout(infoTimer);
  info.textContent = message;
  info.classList.add('problem');
}

function clearProblem() {
  if ($('status-info').classList.contains('problem')) flashInfo('');
}

// The reasons of the host's file commands, in a writer's words.
const REASONS = new Map([
  ['stream did not contain valid UTF-8', 'it is not UTF-8 text'],
  ['not a regular file', 'it is not an ordinary file'],
]);

/**
 * The reason in a failure's text: the host's "Couldn't read PATH: reason",
 * without the path (the message names the file) and the error number.
 */
function reasonOf(error, path) {
  let reason = String(error instanceof Error ? error.message : error ?? '').trim();
  for (const verb of ['read', 'write']) {
    const prefix = `Couldn't ${verb} ${path}: `;
    if (path !== null && reason.startsWith(prefix)) reason = reason.slice(prefix.length);
  }
  reason = reason.replace(/\s*\(os error \d+\)$/, '');
  if (reason === '') reason = 'something went wrong';
  return REASONS.get(reason) ?? reason;
}

/** "Couldn't save notes.html: Permission denied", or without a name when none was chosen. */
function reportFailure(action, path, error) {
  const what = path === null ? action : `${action} ${baseName(path)}`;
  showProblem(`Couldn't ${what}: ${reasonOf(error, path)}`);
}

/** A message that stays until it is replaced or cleared. */
function holdInfo(message) {
  clearTimeout(infoTimer);
  const info = $('status-info');
  info.textContent = message;
  info.classList.remove('problem');
}

/**
 * Settles once a frame has been painted; at once when the page is hidden (it
 * paints none), and after a second at the latest. A busy machine can take
 * far longer than a frame's time to paint one.
 */
function nextPaint() {
  return new Promise((resolve) => {
    if (document.visibilityState === 'hidden') {
      resolve();
      return;
    }
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 1000);
  });
}

function refreshToolbarStates() {
  for (const [name, on] of Object.entries(editor.activeStates())) {
    const button = document.querySelector(`[data-cmd="${name}"]`);
    if (button !== null) button.classList.toggle('active', on === true);
  }
}

// ---- Bible panel ----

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
  insertVerseHTML(referenceLabel(passage), versesHTML(passage.verses));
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

// One of the file types' extensions at the end of a name: a dot alone begins
// none ("Sermon on John 3.16").
const TYPE_EXTENSION = new RegExp(`\\.(?:${FILTERS.flatMap((f) => f.extensions).join('|')})$`, 'i');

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

/**
 * The surface now holds another document: the file at path, or a new one.
 * before: the side it replaced, for undo; null when it starts the history.
 */
function documentReplaced(path, before) {
  documentId++;
  state.filePath = path;
  state.dirty = false; // after the load, whose change callback marks it
  replaced = before === null ? null : { before, after: { filePath: path, dirty: false } };
  clearProblem();
  refreshStatus();
  refreshReferences(editorEl);
  // Typing goes into the first block, and the toolbar shows what is there.
  editor.caretToStart();
  refreshToolbarStates();
}

// The path and edited mark on either side of the last replacement: undoing
// it brings back the document it replaced, which must be saved where it
// belongs and stay marked as it was.
let replaced = null;
editor.onSwap = (direction) => {
  const side = direction === 'undo' ? replaced?.before : replaced?.after;
  if (side === undefined) return;
  documentId++;
  state.filePath = side.filePath;
  state.dirty = side.dirty;
  refreshStatus();
  refreshReferences(editorEl);
  refreshToolbarStates();
};

const currentSide = () => ({ filePath: state.filePath, dirty: state.dirty });

// Each operation ends at the first wait that fails: the document, its path
// and its edited mark keep their values, and a failure says so in the
// status bar (a cancelled picker or question says nothing).

async function newDoc() {
  try {
    if (!(await confirmDiscard())) return;
    const before = currentSide();
    editor.setHTML('');
    documentReplaced(null, before);
  } catch (error) {
    reportFailure('start a new document', null, error);
  }
}

async function openDoc() {
  let path = null;
  try {
    if (!(await confirmDiscard())) return;
    path = await openDialog();
    if (path === null) return;
    const opening = `Opening ${baseName(path)}…`;
    holdInfo(opening);
    try {
      await openFile(path);
    } finally {
      if ($('status-info').textContent === opening) flashInfo('');
    }
  } catch (error) {
    reportFailure('open', path, error);
  }
}

/**
 * Loads the file at path; false when it was not loaded. Reopened (a fresh
 * page's), it starts the history, unless the writer has begun on the page
 * meanwhile: theirs is then newer.
 */
async function openFile(path, reopened = false) {
  const text = await readText(path);
  if (typeof text !== 'string') throw 'the file gave no text';
  // A large file holds the page for a while from here: the message shows first.
  await nextPaint();
  if (reopened && revision !== 0) return false;
  const before = reopened ? null : currentSide();
  if (isHTML(path)) {
    let fragment;
    try {
      fragment = cleanFragment(text);
    } catch {
      // Refused whole: the document in the surface stays as it was.
      throw 'its markup cannot be made safe';
    }
    editor.adopt(fragment, false, !reopened);
  } else {
    editor.adopt(plainTextFragment(text), true, !reopened);
  }
  documentReplaced(path, before);
  return true;
}

async function saveDoc() {
  let path = null;
  try {
    path = state.filePath;
    if (path === null) {
      path = await saveDialog('Untitled.html');
      if (path === null) return;
    }
    // Taken after the picker has closed.
    const content = isHTML(path) ? editor.getHTML() : editor.getText();
    const takenAt = revision;
    const takenFrom = documentId;
    await writeText(path, content);
    // A New or Open during the write replaced the document: it is not this file.
    if (documentId !== takenFrom) return;
    state.filePath = path;
    // An edit during the write is not on disk: keep the mark so the guard protects it.
    if (revision === takenAt) state.dirty = false;
    clearProblem();
    refreshStatus();
  } catch (error) {
    reportFailure('save', path, error);
  }
}

async function exportHTML() {
  let path = null;
  try {
    const proposed = baseName(state.filePath).replace(TYPE_EXTENSION, '') + '.html';
    path = await saveDialog(proposed);
    if (path === null) return;
    await writeText(path, wrapHTMLDocument(editor.getHTML()));
    flashInfo(`Exported ${baseName(path)}`);
  } catch (error) {
    reportFailure('export', path, error);
  }
}

// ---- Closing the window, and a page lost with its web process ----

// The host asks before it closes the window: at once whether the document is
// edited, and only then the unsaved-change question, which waits for the writer.
function answerCloseQuestions() {
  const question = Object.freeze({
    edited: () => state.dirty,
    confirm: () => confirmDiscard(),
  });
  Object.defineProperty(window, '__orvaneCloseQuestion', { value: question });
}

// The host keeps what the page loaded after the web process ended (a crash)
// takes back: the edited document, or the file shown unedited by its path
// alone (what is on disk is that document, and an Open copies nothing to
// the host). An edited document is kept a while after the writer stops, so
// that typing does not pay for copying a large document.
const KEEP_AFTER_MS = 1000;
let keepTimer = 0;
// What the host keeps, as far as this page knows: null (nothing), { file }
// (that path, unedited) or { revision } (the edited document at that revision).
let hostKeeps = null;
// The call under way: the next one waits for it, since a large document's
// call comes in pieces, and one sent after it must not reach the host first.
let keeping = false;
let keepAgain = false;

function scheduleKeep() {
  if (!hasShell) return;
  clearTimeout(keepTimer);
  // The first keep of an edited document at once: the host then knows of the
  // edit even when the page is too busy to answer before the window closes.
  const later = state.dirty && hostKeeps?.revision !== undefined;
  keepTimer = setTimeout(updateKept, later ? KEEP_AFTER_MS : 0);
}

/** The call that has the host keep the document as it is now, or null when it does. */
function keepCall() {
  if (state.dirty) {
    if (hostKeeps?.revision === revision) return null;
    const kept = { path: state.filePath, plainText: editor.plainText, markup: editor.getHTML() };
    return { name: 'keep_document', args: kept, keeps: { revision } };
  }
  if (state.filePath !== null) {
    if (hostKeeps?.file === state.filePath) return null;
    return { name: 'keep_file', args: { path: state.filePath }, keeps: { file: state.filePath } };
  }
  return hostKeeps === null ? null : { name: 'forget_document', args: undefined, keeps: null };
}

function updateKept() {
  if (keeping) {
    keepAgain = true;
    return;
  }
  const call = keepCall();
  if (call === null) return;
  hostKeeps = call.keeps;
  keeping = true;
  shellApi.shellCommands
    .callCommand(call.name, call.args)
    .catch(() => {})
    .then(() => {
      keeping = false;
      if (keepAgain) {
        keepAgain = false;
        updateKept();
      }
    });
}

/**
 * A fresh page takes back what the host kept: the edited document, still
 * edited, or the file read again from its path. Either starts the history.
 */
async function restoreKeptDocument() {
  if (!hasShell) return;
  let kept;
  try {
    kept = await shellApi.shellCommands.callCommand('kept_document');
  } catch {
    return;
  }
  if (kept === null || typeof kept !== 'object') return;
  const path = pathOrNull(kept.path);
  const edited = typeof kept.markup === 'string';
  if (!edited && path === null) return;
  // The writer has started on this page already: theirs is the newer document.
  if (revision !== 0) {
    if (!edited) tellReopened({ opened: false, begun: true });
    return;
  }
  if (!edited) {
    hostKeeps = { file: path };
    await reopenFile(path);
    return;
  }
  let fragment;
  try {
    fragment = cleanFragment(kept.markup);
  } catch {
    return;
  }
  editor.adopt(fragment, kept.plainText === true, false);
  documentReplaced(path, null);
  markDirty();
  // The host holds it already: nothing to send until it changes.
  hostKeeps = { revision };
}

/**
 * The file shown unedited before the page was lost, from its path; a failure
 * says so and leaves a new document. The host's box waits to hear how it went.
 */
async function reopenFile(path) {
  const opening = `Opening ${baseName(path)}…`;
  holdInfo(opening);
  let outcome;
  try {
    outcome = (await openFile(path, true)) ? { opened: true } : { opened: false, begun: true };
  } catch (error) {
    outcome = { opened: false, reason: reasonOf(error, path) };
    if (revision === 0) reportFailure('open', path, error);
  } finally {
    if ($('status-info').textContent === opening) flashInfo('');
  }
  tellReopened(outcome);
  // Not shown, the file is no longer the window's: the host lets it go.
  scheduleKeep();
}

/**
 * Tells the host how the reopening went: {opened: true}, {opened: false,
 * reason}, or {opened: false, begun: true} when the writer had begun a new
 * document first.
 */
function tellReopened(outcome) {
  shellApi.shellCommands.callCommand('file_reopened', outcome).catch(() => {});
}
