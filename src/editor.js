// The editing surface: one editable element holding the document as an HTML
// fragment, and the controller through which the page loads, takes out and
// formats it. The web view's editing facility does the editing itself.
// Markup from outside (a file, the clipboard, a drop) passes cleanMarkup
// before it enters the document.

// Set while the document came from plain text: its runs of spaces then stay
// as typed, so the rendered text written back to the file keeps them.
const PLAIN_TEXT = 'plain-text';
const TOGGLES = ['bold', 'italic', 'underline'];

export class Editor {
  // Where the caret last was in the document, so that giving the surface the
  // focus back (after the Bible panel's boxes had it) puts it there again.
  #lastRange = null;
  // Set while a drag that began in the document is under way.
  #dragInside = false;

  /**
   * @param {HTMLElement} el the surface element
   * @param {(() => void)|undefined} onChange called after every change of the document
   */
  constructor(el, onChange) {
    this.el = el;
    this.onChange = onChange;
    this.baseFontPx = 16;
    // Added first, so it runs before the owner's own input listeners.
    el.addEventListener('input', () => this.#changed());
    // A form in the document (opened or pasted) must never submit, and a link
    // in it is never followed: either would navigate away from the page, or
    // open a window of its own, and could lose the document.
    el.addEventListener('submit', (event) => event.preventDefault());
    el.addEventListener('click', holdLink, true);
    el.addEventListener('auxclick', holdLink, true);
    // The engine would insert pasted and dropped markup as it comes.
    el.addEventListener('paste', (event) => {
      event.preventDefault();
      if (event.clipboardData) insertTransfer(event.clipboardData);
    });
    el.addEventListener('beforeinput', (event) => {
      // A paste the engine starts without a paste event (a middle click on some systems).
      if (!PASTE_INPUTS.has(event.inputType)) return;
      event.preventDefault();
      if (event.dataTransfer) insertTransfer(event.dataTransfer);
    });
    el.addEventListener('dragstart', () => (this.#dragInside = true));
    el.addEventListener('dragend', () => (this.#dragInside = false));
    el.addEventListener('drop', (event) => {
      const inside = this.#dragInside;
      this.#dragInside = false;
      // A move within the document carries the document's own, already clean markup.
      if (inside) return;
      event.preventDefault();
      if (event.dataTransfer && caretTo(el, event.clientX, event.clientY)) insertTransfer(event.dataTransfer);
    });
    const remember = () => {
      const range = this.#rangeInside();
      if (range !== null) this.#lastRange = range.cloneRange();
    };
    document.addEventListener('selectionchange', remember);
    // selectionchange is queued; on leaving, the selection is still the document's.
    el.addEventListener('focusout', remember);
  }

  #holds(range) {
    return this.el.contains(range.startContainer) && this.el.contains(range.endContainer);
  }

  /** The selection's range when it lies in the document, else null. */
  #rangeInside() {
    const selection = document.getSelection();
    if (selection === null || selection.rangeCount === 0) return null;
    const range = selection.getRangeAt(0);
    return this.#holds(range) ? range : null;
  }

  #changed() {
    // Read anew each time: the owner may replace the callback.
    if (typeof this.onChange === 'function') this.onChange();
  }

  focus() {
    const inside = this.#rangeInside() !== null;
    this.el.focus();
    if (!inside && this.#lastRange !== null && this.#holds(this.#lastRange)) {
      const selection = document.getSelection();
      selection.removeAllRanges();
      selection.addRange(this.#lastRange);
    }
  }

  getHTML() {
    return this.el.innerHTML;
  }

  setHTML(html) {
    this.el.classList.remove(PLAIN_TEXT);
    this.el.innerHTML = html ?? '';
    this.#changed();
  }

  /**
   * Replaces the document with nodes made for it (plainTextFragment,
   * cleanFragment), which the surface adopts as they are; plainText says
   * whether they are a plain text's lines.
   */
  adopt(fragment, plainText) {
    this.el.classList.toggle(PLAIN_TEXT, plainText === true);
    this.el.replaceChildren(fragment);
    this.#changed();
  }

  /** Loads text as text: no markup is read, each line break becomes a <br>. */
  setText(text) {
    const lines = String(text ?? '').split(/\r\n|\r|\n/);
    const fragment = document.createDocumentFragment();
    lines.forEach((line, i) => {
      if (i > 0) fragment.append(document.createElement('br'));
      if (line !== '') fragment.append(document.createTextNode(line));
    });
    this.el.classList.add(PLAIN_TEXT);
    this.el.replaceChildren(fragment);
    this.#changed();
  }

  exec(command) {
    this.focus();
    if (TOGGLES.includes(command)) document.execCommand(command, false, null);
    else if (command === 'bigger') this.nudgeFontSize(1);
    else if (command === 'smaller') this.nudgeFontSize(-1);
    this.#changed();
  }

  nudgeFontSize(direction) {
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const span = document.createElement('span');
    const current = this.currentFontPx(selection) ?? this.baseFontPx;
    span.style.fontSize = `${Math.max(8, current + 2 * direction)}px`;
    try {
      const range = selection.getRangeAt(0);
      span.append(range.extractContents());
      range.insertNode(span);
    } catch {
      // A range the platform cannot split leaves the document as it was.
    }
  }

  /** The font size in pixels where the selection began, or null. */
  currentFontPx(selection = document.getSelection()) {
    let node = selection?.anchorNode ?? null;
    if (node !== null && node.nodeType === Node.TEXT_NODE) node = node.parentElement;
    if (!(node instanceof Element)) return null;
    const px = parseFloat(getComputedStyle(node).fontSize);
    return Number.isFinite(px) ? px : null;
  }

  activeStates() {
    return Object.fromEntries(TOGGLES.map((command) => [command, document.queryCommandState(command)]));
  }

  insertHTML(html) {
    this.focus();
    document.execCommand('insertHTML', false, html);
    this.#changed();
  }
}

// Lines of plain text per block of the document past the first block. The
// engine lays out and edits a block as a whole: one block of a long text
// makes every keystroke cost the whole text.
const LINES_PER_BLOCK = 100;

/**
 * A text's lines as the document holds them: a <br> between lines, and past
 * the first hundred lines a <div> for every further hundred or so, begun only
 * between two lines that hold text, where a block's edge reads, shows and
 * saves (innerText) exactly as the <br> it stands for.
 */
export function plainTextFragment(text) {
  const lines = String(text ?? '').split(/\r\n|\r|\n/);
  const fragment = document.createDocumentFragment();
  let block = fragment;
  let inBlock = 0;
  lines.forEach((line, i) => {
    if (i > 0) {
      if (inBlock >= LINES_PER_BLOCK && line !== '' && lines[i - 1] !== '') {
        block = fragment.appendChild(document.createElement('div'));
        inBlock = 0;
      } else {
        block.append(document.createElement('br'));
      }
    }
    inBlock++;
    if (line !== '') block.append(document.createTextNode(line));
  });
  return fragment;
}

const PASTE_INPUTS = new Set(['insertFromPaste', 'insertFromPasteAsQuotation', 'insertFromYank']);

function holdLink(event) {
  const target = event.target;
  if (target instanceof Element && target.closest('a, area') !== null) event.preventDefault();
}

/** Puts the caret at a point in the surface; false when the point is not in it. */
function caretTo(el, x, y) {
  let range = null;
  if (typeof document.caretRangeFromPoint === 'function') {
    range = document.caretRangeFromPoint(x, y);
  } else if (typeof document.caretPositionFromPoint === 'function') {
    const position = document.caretPositionFromPoint(x, y);
    if (position !== null) {
      range = document.createRange();
      range.setStart(position.offsetNode, position.offset);
    }
  }
  if (range === null || !el.contains(range.startContainer)) return false;
  const selection = document.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}

/**
 * Inserts pasted or dropped data at the selection through the editing facility
 * (so undo takes it back): its markup cleaned, or its plain text as text when
 * there is no markup or the markup cannot be cleaned.
 */
function insertTransfer(data) {
  const markup = data.getData('text/html');
  if (markup !== '') {
    try {
      document.execCommand('insertHTML', false, cleanMarkup(markup));
      return;
    } catch {
      // cannot be cleaned: the text below
    }
  }
  const text = data.getData('text/plain');
  if (text !== '') document.execCommand('insertText', false, text);
}

// ---- Cleaning markup from outside ----
//
// The page can read and write any file through the host, so markup from a
// file or the clipboard must keep no way to run script. It is parsed into an
// inert document (nothing runs or loads there), cleaned, and written out
// again; since a serialisation can parse differently from the tree it came
// from, the result is cleaned again until it no longer changes. Markup with
// nothing to remove comes back exactly as it was given. Whatever cannot be
// cleaned throws: the caller refuses it.
//
// The markup can name its elements so that their properties ("attributes",
// "firstChild", "removeChild", …) are its own elements instead. So the cleaner
// reads every node only through the DOM's prototypes, drops an element whose
// properties are shadowed, and removes the ids and names that would shadow
// the page's document, a form or the page's own elements.

/** The property's descriptor on proto or the nearest prototype above it. */
function descriptor(proto, name) {
  for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
    const found = Object.getOwnPropertyDescriptor(p, name);
    if (found !== undefined) return found;
  }
  throw new Error(`no ${name}`);
}
// Called as fn.call(self, arg): JavaScriptCore calls a function bound to
// Function.prototype.call several times slower, once per node.
const callOn = (fn) => (self, arg) => fn.call(self, arg);
const getter = (proto, name) => callOn(descriptor(proto, name).get);
const method = (proto, name) => callOn(descriptor(proto, name).value);

const nodeType = getter(Node.prototype, 'nodeType');
const firstChild = getter(Node.prototype, 'firstChild');
const nextSibling = getter(Node.prototype, 'nextSibling');
const removeChild = method(Node.prototype, 'removeChild');
const appendChild = method(Node.prototype, 'appendChild');
const localName = getter(Element.prototype, 'localName');
const namespaceURI = getter(Element.prototype, 'namespaceURI');
const attributesOf = getter(Element.prototype, 'attributes');
const hasAttributes = method(Element.prototype, 'hasAttributes');
const removeAttributeNode = method(Element.prototype, 'removeAttributeNode');
const attributeCount = getter(NamedNodeMap.prototype, 'length');
const attributeAt = method(NamedNodeMap.prototype, 'item');
const attributeName = getter(Attr.prototype, 'name');
const attributeValue = getter(Attr.prototype, 'value');
const templateContent = getter(HTMLTemplateElement.prototype, 'content');
const readMarkup = getter(Element.prototype, 'innerHTML');
const writeMarkup = callOn(descriptor(Element.prototype, 'innerHTML').set);

const HTML_NS = 'http://www.w3.org/1999/xhtml';

// Read through an element and through its prototype, these must agree; an
// element where they differ has them shadowed by named descendants. A name
// this engine lacks cannot be relied on by anyone, so it is not checked.
const GUARDED = [
  'nodeName', 'nodeType', 'localName', 'namespaceURI', 'attributes', 'childNodes', 'firstChild',
  'lastChild', 'nextSibling', 'previousSibling', 'parentNode', 'parentElement', 'getAttribute',
  'setAttribute', 'hasAttribute', 'removeAttribute', 'removeAttributeNode', 'removeChild',
  'appendChild', 'insertBefore', 'replaceChild', 'hasChildNodes', 'cloneNode', 'remove', 'closest',
  'contains', 'querySelector', 'querySelectorAll',
]
  .filter((name) => name in Element.prototype)
  .map((name) => [name, descriptor(Element.prototype, name)]);

function readsDiffer(el) {
  for (const [name, { get, value }] of GUARDED) {
    if (el[name] !== (get !== undefined ? get.call(el) : value)) return true;
  }
  return false;
}

const hasOwn = Object.hasOwn;
const prototypeOf = Object.getPrototypeOf;
// Per element prototype: whether it reaches every guarded name through the
// very descriptor Element.prototype does.
const PLAIN_PROTOTYPES = new Map();

function isPlainPrototype(proto) {
  let plain = PLAIN_PROTOTYPES.get(proto);
  if (plain === undefined) {
    plain = GUARDED.every(([name, expected]) => {
      const found = descriptor(proto, name);
      return found.get === expected.get && found.value === expected.value;
    });
    PLAIN_PROTOTYPES.set(proto, plain);
  }
  return plain;
}

// Reading every guarded name of every element costs more than the parse.
// Where the element's prototype gives each name Element.prototype's own
// descriptor and the element holds none of them itself (a named descendant
// would be an own property), each read is the prototype's: nothing differs.
function isShadowed(el) {
  if (!isPlainPrototype(prototypeOf(el))) return readsDiffer(el);
  for (const [name] of GUARDED) {
    if (hasOwn(el, name)) return readsDiffer(el);
  }
  return false;
}

// Elements that run script or carry documents, plug-ins or page settings of
// their own. noscript goes too: its content parses differently once scripting
// is on, which is how markup is smuggled past a cleaner.
const DROPPED_ELEMENTS = new Set([
  'script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal', 'fencedframe',
  'base', 'meta', 'link', 'noscript',
]);
const URL_ATTRIBUTES = new Set([
  'href', 'src', 'srcset', 'action', 'formaction', 'data', 'poster', 'background', 'cite', 'ping',
  'codebase', 'longdesc', 'lowsrc', 'dynsrc', 'icon', 'manifest', 'usemap', 'attributionsrc',
]);
const ANIMATIONS = new Set(['animate', 'set', 'animatemotion', 'animatetransform']);
const ANIMATED_VALUES = new Set(['to', 'from', 'values', 'by']);
// Inline images are ordinary document content; every other data: URL can
// carry a document of its own.
const SAFE_DATA_URL = /^data:image\/(?:png|gif|jpe?g|webp|bmp|avif|x-icon|vnd\.microsoft\.icon)[;,]/;

/** The URL as the browser would read its scheme: no whitespace or controls, lower case. */
function urlScheme(value) {
  return value.replace(/[\u0000-\u0020\u007f-\u009f\s]/g, '').toLowerCase();
}

function isScriptURL(value) {
  const url = urlScheme(value);
  if (/^(?:javascript|vbscript|livescript|mocha):/.test(url)) return true;
  return url.startsWith('data:') && !SAFE_DATA_URL.test(url);
}

function hasScriptURL(name, value) {
  if (name !== 'srcset') return isScriptURL(value);
  // Candidates are "url [descriptor]" separated by commas.
  return value.split(',').some((candidate) => isScriptURL(candidate.trim().split(/\s+/)[0] ?? ''));
}

/**
 * An attribute name as the engine may match it: no surrounding whitespace or
 * controls, lower case, without a namespace prefix ("xlink:href" is a link).
 */
function normalName(name) {
  return urlScheme(name).replace(/^.*:/, '');
}

const inertDocument = document.implementation.createHTMLDocument('');
const emptyForm = inertDocument.createElement('form');
// The ids of the page's own elements, taken before any document is loaded:
// a document element with one of them would be found in their place.
const PAGE_IDS = new Set(Array.from(document.querySelectorAll('[id]'), (el) => el.id));

/** An id or name that would shadow a property of the document or of a form, or a page element. */
function shadows(value) {
  return value in inertDocument || value in emptyForm || PAGE_IDS.has(value);
}

/** Removes what is hostile in an element's attributes; returns whether anything was removed. */
function cleanAttributes(el, elementName) {
  // Most elements have none: asking costs less than making their map.
  if (!hasAttributes(el)) return false;
  const map = attributesOf(el);
  const count = attributeCount(map);
  const attributes = [];
  for (let i = 0; i < count; i++) attributes.push(attributeAt(map, i));
  let removed = false;
  let animated = null;
  const kept = [];
  for (const attr of attributes) {
    const name = normalName(attributeName(attr));
    const value = attributeValue(attr);
    const hostile =
      name.startsWith('on') ||
      (URL_ATTRIBUTES.has(name) && hasScriptURL(name, value)) ||
      ((name === 'id' || name === 'name') && shadows(value));
    if (hostile) {
      removeAttributeNode(el, attr);
      removed = true;
    } else {
      if (name === 'attributename') animated = normalName(value);
      kept.push([name, value, attr]);
    }
  }
  // An animation can set the attribute it names: judge what it sets as that attribute.
  if (animated !== null && ANIMATIONS.has(elementName)) {
    const handler = animated.startsWith('on');
    if (handler || URL_ATTRIBUTES.has(animated)) {
      for (const [name, value, attr] of kept) {
        if (ANIMATED_VALUES.has(name) && (handler || value.split(';').some(isScriptURL))) {
          removeAttributeNode(el, attr);
          removed = true;
        }
      }
    }
  }
  return removed;
}

/** Cleans a tree in place; returns whether anything was removed. */
function cleanTree(root) {
  let removed = false;
  const parents = [root];
  while (parents.length > 0) {
    const parent = parents.pop();
    for (let node = firstChild(parent); node !== null; ) {
      const next = nextSibling(node);
      const type = nodeType(node);
      let keep = type === Node.TEXT_NODE || type === Node.COMMENT_NODE;
      if (type === Node.ELEMENT_NODE) {
        const name = localName(node).toLowerCase();
        keep = !DROPPED_ELEMENTS.has(name) && !isShadowed(node);
        if (keep) {
          if (cleanAttributes(node, name)) removed = true;
          parents.push(node);
          if (name === 'template' && namespaceURI(node) === HTML_NS) parents.push(templateContent(node));
        }
      }
      if (!keep) {
        removeChild(parent, node);
        removed = true;
      }
      node = next;
    }
  }
  return removed;
}

/**
 * The markup parsed and cleaned until its serialisation no longer changes:
 * the clean tree in a div of the inert document, and that serialisation (the
 * markup as given when nothing was removed). Throws when it cannot be cleaned.
 */
function cleanParse(markup) {
  let current = String(markup);
  for (let round = 0; round < 4; round++) {
    // Parsed as the surface will parse it: as the content of a div.
    const box = inertDocument.createElement('div');
    writeMarkup(box, current);
    if (!cleanTree(box)) return { box, markup: current };
    current = readMarkup(box);
  }
  throw new Error('the markup keeps changing under cleaning');
}

/**
 * The markup without anything that could run script; throws when it cannot
 * be cleaned.
 */
export function cleanMarkup(markup) {
  return cleanParse(markup).markup;
}

/**
 * The same, as nodes ready to be adopted by the document: the tree the
 * cleaner parsed and checked, so that the markup is not parsed again on
 * insertion. Throws when it cannot be cleaned.
 */
export function cleanFragment(markup) {
  const { box } = cleanParse(markup);
  const fragment = inertDocument.createDocumentFragment();
  for (let node = firstChild(box); node !== null; node = firstChild(box)) appendChild(fragment, node);
  return fragment;
}
