// The cleaner, which all markup from outside (a file, the clipboard, a drop)
// passes before it enters the document: the page's boundary against markup
// that could run script, take over the page or take what the writer types.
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
// properties are shadowed (a form keeps its text where its controls' own
// names shadow it, since those come off), and removes the ids and names that
// would shadow the page's document, a form or the page's own elements.

/** The property's descriptor on proto or the nearest prototype above it. */
function descriptor(proto, name) {
  for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
    const found = Object.getOwnPropertyDescriptor(p, name);
    if (found !== undefined) return found;
  }
  throw new Error(`no ${name}`);
}
// Called as fn.call(self, ...): JavaScriptCore calls a function bound to
// Function.prototype.call several times slower, once per node.
const callOn = (fn) => (self, a, b) => fn.call(self, a, b);
const getter = (proto, name) => callOn(descriptor(proto, name).get);
const method = (proto, name) => callOn(descriptor(proto, name).value);

const nodeType = getter(Node.prototype, 'nodeType');
const firstChild = getter(Node.prototype, 'firstChild');
const removeChild = method(Node.prototype, 'removeChild');
const appendChild = method(Node.prototype, 'appendChild');
const replaceChild = method(Node.prototype, 'replaceChild');
const parentNode = getter(Node.prototype, 'parentNode');
const ownerDocument = getter(Node.prototype, 'ownerDocument');
const createElement = method(Document.prototype, 'createElement');
const createTreeWalker = method(Document.prototype, 'createTreeWalker');
const localName = getter(Element.prototype, 'localName');
const namespaceURI = getter(Element.prototype, 'namespaceURI');
const hasAttributes = method(Element.prototype, 'hasAttributes');
const attributeNames = method(Element.prototype, 'getAttributeNames');
const getAttribute = method(Element.prototype, 'getAttribute');
const removeAttribute = method(Element.prototype, 'removeAttribute');
const setAttribute = method(Element.prototype, 'setAttribute');
const hasAttribute = method(Element.prototype, 'hasAttribute');
const nextSibling = getter(Node.prototype, 'nextSibling');
const textData = getter(CharacterData.prototype, 'data');
const insertData = method(CharacterData.prototype, 'insertData');
const deleteData = method(CharacterData.prototype, 'deleteData');
const contentEditable = getter(HTMLElement.prototype, 'contentEditable');
const inlineStyle = getter(HTMLElement.prototype, 'style');
const templateContent = getter(HTMLTemplateElement.prototype, 'content');
const readMarkup = getter(Element.prototype, 'innerHTML');
const writeMarkup = callOn(descriptor(Element.prototype, 'innerHTML').set);
const walkerNext = method(TreeWalker.prototype, 'nextNode');
const walkerNextSibling = method(TreeWalker.prototype, 'nextSibling');
const walkerParent = method(TreeWalker.prototype, 'parentNode');
const setWalkerNode = callOn(descriptor(TreeWalker.prototype, 'currentNode').set);
const contains = method(Node.prototype, 'contains');
const querySelector = method(Element.prototype, 'querySelector');
const querySelectorAll = method(Element.prototype, 'querySelectorAll');
const fragmentQuerySelectorAll = method(DocumentFragment.prototype, 'querySelectorAll');
const listLength = getter(NodeList.prototype, 'length');
const listItem = method(NodeList.prototype, 'item');

const HTML_NS = 'http://www.w3.org/1999/xhtml';
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';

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

// Per element prototype: the descriptor through which it gives each guarded
// name. Not always Element.prototype's: a select's remove is its own (it
// removes an option), which is no shadowing.
const GUARDED_BY_PROTOTYPE = new Map();

// How far an element is shadowed.
const NOT_SHADOWED = 0;
// Only a form's, by its controls or images of those names, whose names the
// walk takes off.
const SHADOWED_BY_NAMES = 1;
const SHADOWED = 2;

function readsDiffer(el) {
  const proto = prototypeOf(el);
  let guarded = GUARDED_BY_PROTOTYPE.get(proto);
  if (guarded === undefined) {
    guarded = GUARDED.map(([name]) => [name, descriptor(proto, name)]);
    GUARDED_BY_PROTOTYPE.set(proto, guarded);
  }
  let found = NOT_SHADOWED;
  for (const [name, { get, value }] of guarded) {
    const read = el[name];
    if (read === (get !== undefined ? get.call(el) : value)) continue;
    if (proto !== FORM_PROTOTYPE || !isNamedSo(read, name)) return SHADOWED;
    found = SHADOWED_BY_NAMES;
  }
  return found;
}

/** Whether what a form reads for a name is an element, or a list of them, whose own id or name is that name. */
function isNamedSo(read, name) {
  if (!(read instanceof RadioNodeList)) return hasOwnName(read, name);
  const n = listLength(read);
  for (let i = 0; i < n; i++) {
    if (!hasOwnName(listItem(read, i), name)) return false;
  }
  return n > 0;
}

function hasOwnName(node, name) {
  return node instanceof Element && (getAttribute(node, 'id') === name || getAttribute(node, 'name') === name);
}

const hasOwn = Object.hasOwn;
const ownKeys = Reflect.ownKeys;
const FORM_PROTOTYPE = HTMLFormElement.prototype;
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
// Where the element holds none of them itself (a named descendant would be
// an own property), each read is its prototype's: nothing differs.
function shadowing(el) {
  // Only a form takes names of its own, its controls' (and not all of them
  // among its own keys); any other element has an own property only when
  // it is among its own keys, and nearly every one has none.
  if (prototypeOf(el) !== FORM_PROTOTYPE && ownKeys(el).length === 0) return NOT_SHADOWED;
  for (const [name] of GUARDED) {
    if (hasOwn(el, name)) return readsDiffer(el);
  }
  return NOT_SHADOWED;
}

// Elements that run script or carry documents, plug-ins, page settings or
// style sheets of their own (a style sheet styles the whole page, not only the
// document). noscript goes too: its content parses differently once scripting
// is on, which is how markup is smuggled past a cleaner. So do the fallbacks
// of plug-ins and frames, whose text is written out as it stands: text typed
// into one shown would be saved as markup.
const DROPPED_ELEMENTS = new Set([
  'script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal', 'fencedframe',
  'base', 'meta', 'link', 'noscript', 'style', 'noembed', 'noframes',
]);
// Elements whose content stays in a plain element of another name, without
// their attributes. A dialog is a layer over the page: a div. The text of
// xmp and plaintext is written out as it stands, so that text typed into one
// would be saved as markup (and a plaintext takes all that follows it in the
// file as its text); they and listing show as a pre does, and become one.
const REPLACED_ELEMENTS = new Map([['dialog', 'div'], ['xmp', 'pre'], ['plaintext', 'pre'], ['listing', 'pre']]);
// The document is text: a control in it would take the focus and the keys,
// and what is typed there is no part of the markup that a save writes. Each
// is given the attribute that keeps its box and text as they were shown but
// puts it out of the focus's and the pointer's reach, so that a click beside
// it or on it puts the caret in the text. A button's label is editable text,
// where an inert one would hold a caret that no key reaches: it is disabled.
const QUIETED_CONTROLS = new Map([['input', 'inert'], ['select', 'inert'], ['textarea', 'inert'], ['button', 'disabled']]);
// Attributes that take the focus from the document, on insertion or on a click.
const FOCUS_ATTRIBUTES = new Set(['autofocus', 'tabindex']);
// A media element's controls take the focus and the keys.
const MEDIA_ELEMENTS = new Set(['video', 'audio']);
// Attributes that open a layer over the page, or make a button act on another
// element of it (show a popover or a dialog, on a click or on hover).
const LAYER_ATTRIBUTES = new Set([
  'popover', 'popovertarget', 'popovertargetaction', 'commandfor', 'command', 'interestfor', 'interesttarget',
  'interestaction',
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

// Attribute names as they are written map to few normal names: each is worked out once.
const NORMAL_NAMES = new Map();

function normalNameOf(name) {
  let normal = NORMAL_NAMES.get(name);
  if (normal === undefined) {
    if (NORMAL_NAMES.size > 10_000) NORMAL_NAMES.clear();
    normal = normalName(name);
    NORMAL_NAMES.set(name, normal);
  }
  return normal;
}

// A style attribute can take a box out of the text's flow, over the writer's
// text (a position other than static or relative, with the insets and the
// stacking order that work only with it), or make a part of the document
// that the caret can stand in but no key reaches (-webkit-user-modify, which
// WebKit's `all` sets too). Each rule names a property, the values it may
// keep, and what goes with it when its value is another.
const CSS_WIDE = ['inherit', 'unset', 'revert', 'revert-layer'];
const STYLE_RULES = [
  {
    property: 'position',
    keeps: ['static', 'relative', 'initial', ...CSS_WIDE],
    with: [
      'top', 'right', 'bottom', 'left', 'inset-block-start', 'inset-block-end', 'inset-inline-start',
      'inset-inline-end', 'z-index',
    ],
  },
  { property: '-webkit-user-modify', keeps: ['read-write', 'read-write-plaintext-only', ...CSS_WIDE], with: [] },
];
// The engine reads one of those properties only from a declaration that
// names it (in any case), names `all`, or is written with an escape. The
// engine finds the style attributes that do in a tree, and no other is read.
const STYLE_RULE_SELECTOR = '[style*="position" i], [style*="user-modify" i], [style*="all" i], [style*="\\\\"]';
// Those elements of the tree being walked.
let ruledStyles = new Set();

function findRuledStyles(root) {
  const found = nodeType(root) === Node.DOCUMENT_FRAGMENT_NODE
    ? fragmentQuerySelectorAll(root, STYLE_RULE_SELECTOR)
    : querySelectorAll(root, STYLE_RULE_SELECTOR);
  ruledStyles = new Set();
  for (let i = 0, n = listLength(found); i < n; i++) ruledStyles.add(listItem(found, i));
}
// Parses declarations as the engine does for a style attribute.
const styleReader = inertDocument.createElement('div');

function readStyle(text) {
  setAttribute(styleReader, 'style', text);
  return inlineStyle(styleReader);
}

/** The properties of the rules that the declarations break, with what goes with them; empty when none. */
function brokenStyle(text) {
  const style = readStyle(text);
  const broken = new Set();
  for (const rule of STYLE_RULES) {
    const value = style.getPropertyValue(rule.property);
    if (value === '' || rule.keeps.includes(value)) continue;
    broken.add(rule.property);
    for (const name of rule.with) broken.add(name);
  }
  return broken;
}

/**
 * A style attribute's declarations as they are written, split where the
 * engine ends one: at a semicolon outside strings, comments, escapes and
 * brackets.
 */
function declarations(text) {
  const found = [];
  let start = 0;
  let depth = 0;
  let quote = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') {
      i++;
    } else if (quote !== '') {
      if (c === quote || c === '\n') quote = '';
    } else if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      i = end === -1 ? text.length : end + 1;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[' || c === '{') {
      depth++;
    } else if ((c === ')' || c === ']' || c === '}') && depth > 0) {
      depth--;
    } else if (c === ';' && depth === 0) {
      found.push(text.slice(start, i));
      start = i + 1;
    }
  }
  found.push(text.slice(start));
  return found;
}

/** Whether the engine reads the declaration as setting any of the properties. */
function setsAny(declaration, properties) {
  const style = readStyle(declaration);
  for (let i = 0; i < style.length; i++) {
    if (properties.has(style.item(i))) return true;
  }
  return false;
}

/**
 * The style attribute's text without the declarations that break a rule,
 * every other declaration as written; null when none breaks one. Throws
 * when the engine still reads a broken rule in what is left.
 */
function cleanStyle(text) {
  const broken = brokenStyle(text);
  if (broken.size === 0) return null;
  let kept = declarations(text).filter((declaration) => !setsAny(declaration, broken)).join(';').trim();
  if (brokenStyle(kept).size > 0) {
    // Split otherwise than the engine reads it: the engine's own writing of
    // the declarations without those properties.
    const style = readStyle(text);
    for (const name of broken) style.removeProperty(name);
    kept = getAttribute(styleReader, 'style') ?? '';
    if (brokenStyle(kept).size > 0) throw new Error('the style attribute cannot be cleaned');
  }
  return kept;
}

/**
 * Removes what is hostile in an element's attributes, and from its style
 * attribute the declarations that break a rule; quieted is the attribute
 * that a control is to be given. Returns whether anything was removed.
 */
function cleanAttributes(el, elementName, namespace, quieted) {
  // Most elements have none: asking costs less than listing them.
  if (!hasAttributes(el)) return false;
  // Values are read only where they matter: reading every one costs more than the parse.
  const value = (written) => {
    const found = getAttribute(el, written);
    if (found === null) throw new Error(`the attribute ${written} cannot be read back`);
    return found;
  };
  let removed = false;
  // What an animation sets: every name written as attributeName counts,
  // prefixed or not, since the engine may read either.
  const animated = [];
  const kept = [];
  const html = namespace === HTML_NS;
  for (const written of attributeNames(el)) {
    const name = normalNameOf(written);
    const hostile =
      name.startsWith('on') ||
      LAYER_ATTRIBUTES.has(name) ||
      FOCUS_ATTRIBUTES.has(name) ||
      // A MathML element with an address is a link that no link rule knows.
      (name === 'href' && namespace === MATHML_NS) ||
      (URL_ATTRIBUTES.has(name) && hasScriptURL(name, value(written))) ||
      ((name === 'id' || name === 'name') && shadows(value(written))) ||
      // A label for one of the page's own boxes or buttons gives it the focus or a click.
      (name === 'for' && PAGE_IDS.has(value(written))) ||
      // Parts that the caret can stand in but no key reaches; on a control
      // that holds no text of the writer's, inert is what quiets it.
      (name === 'inert' && quieted !== 'inert') ||
      (name === 'contenteditable' && html && contentEditable(el) === 'false') ||
      (name === 'controls' && html && MEDIA_ELEMENTS.has(elementName));
    if (hostile) {
      removeAttribute(el, written);
      removed = true;
    } else if (name === 'style' && ruledStyles.has(el)) {
      const style = cleanStyle(value(written));
      if (style === '') removeAttribute(el, written);
      else if (style !== null) setAttribute(el, written, style);
      if (style !== null) removed = true;
    } else if (name === 'attributename') {
      animated.push(normalName(value(written)));
    } else if (ANIMATED_VALUES.has(name)) {
      kept.push(written);
    }
  }
  // An animation can set the attribute it names: judge what it sets as that attribute.
  if (animated.length > 0 && ANIMATIONS.has(elementName)) {
    const handler = animated.some((target) => target.startsWith('on'));
    if (handler || animated.some((target) => URL_ATTRIBUTES.has(target))) {
      for (const written of kept) {
        if (handler || value(written).split(';').some(isScriptURL)) {
          removeAttribute(el, written);
          removed = true;
        }
      }
    }
  }
  return removed;
}

/** Puts the plain element that REPLACED_ELEMENTS names for el, with el's children, in el's place; returns it. */
function replaceElement(parent, el) {
  const doc = ownerDocument(el);
  const block = createElement(doc, REPLACED_ELEMENTS.get(localName(el).toLowerCase()));
  // A line break that opens an xmp or a plaintext, which the parser keeps,
  // opens the pre too: serializeChildren writes it so that it reads back.
  for (let child = firstChild(el); child !== null; child = firstChild(el)) appendChild(block, child);
  replaceChild(parent, block, el);
  return block;
}

// The parser drops a line break right after the start tag of these, and the
// engine's serialisation writes none back for it: a text that begins with one
// would lose a line at every save and reopen.
const LINE_BREAK_ELEMENTS = new Set(['pre', 'textarea', 'listing']);
const LINE_BREAK_SELECTOR = 'pre, textarea, listing, template';
// The start tag of one in a serialisation (or of a foreign element of the
// name): without one, nothing can have been lost.
const LINE_BREAK_TAG = /<(?:pre|textarea|listing)[ >]/;

/**
 * The markup of el's children, which parses back to them: the engine's
 * serialisation, with the line break that the parser drops written after the
 * start tag of such an element whose text begins with one. The nodes come
 * out exactly as they were (their text, the selection and every range in
 * them): the line break is in the text only while it is written.
 */
export function serializeChildren(el) {
  const markup = readMarkup(el);
  if (!LINE_BREAK_TAG.test(markup)) return markup;
  const texts = [];
  findOpeningLineBreaks(el, texts);
  if (texts.length === 0) return markup;
  // Inserted before any range's point at the start and taken out behind it,
  // so that every range in the text ends where it began.
  for (const text of texts) insertData(text, 0, '\n');
  try {
    return readMarkup(el);
  } finally {
    for (const text of texts) deleteData(text, 0, 1);
  }
}

/** Adds to texts each text under root, in templates too, that opens such an element with a line break. */
function findOpeningLineBreaks(root, texts) {
  const found = nodeType(root) === Node.DOCUMENT_FRAGMENT_NODE
    ? fragmentQuerySelectorAll(root, LINE_BREAK_SELECTOR)
    : querySelectorAll(root, LINE_BREAK_SELECTOR);
  for (let i = 0, n = listLength(found); i < n; i++) {
    const el = listItem(found, i);
    if (namespaceURI(el) !== HTML_NS) continue;
    if (!LINE_BREAK_ELEMENTS.has(localName(el))) {
      findOpeningLineBreaks(templateContent(el), texts);
      continue;
    }
    // An empty text writes nothing: the text after it opens the element.
    let first = firstChild(el);
    while (first !== null && nodeType(first) === Node.TEXT_NODE && textData(first) === '') first = nextSibling(first);
    if (first !== null && nodeType(first) === Node.TEXT_NODE && textData(first).startsWith('\n')) texts.push(first);
  }
}

// The walk visits every node but text and comments, which stay as they are:
// the engine steps over those itself, without the page touching them.
const WALKED = NodeFilter.SHOW_ALL & ~(NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);

/** Moves the walker past its node and all inside it; returns the node it reaches, or null at the end. */
export function skipChildren(walker) {
  for (;;) {
    const sibling = walkerNextSibling(walker);
    if (sibling !== null) return sibling;
    if (walkerParent(walker) === null) return null;
  }
}

// What the cleaner does with a node.
const REMOVE = 0;
const REPLACE = 1;
const KEEP = 2;
const KEEP_CLEANED = 3;

/**
 * Judges one node, cleaning an element's attributes; a template's content is
 * pushed on roots. A form shadowed only by names that the walk takes off its
 * controls stays, as a change: the next round judges it again on a fresh
 * parse, since in this tree a name read once can still find the control
 * that had it.
 */
function cleanNode(node, roots) {
  if (nodeType(node) !== Node.ELEMENT_NODE) return REMOVE;
  const name = localName(node).toLowerCase();
  const namespace = namespaceURI(node);
  if (DROPPED_ELEMENTS.has(name)) return REMOVE;
  const shadowed = shadowing(node);
  if (shadowed === SHADOWED) return REMOVE;
  const html = namespace === HTML_NS;
  if (html && REPLACED_ELEMENTS.has(name)) return REPLACE;
  if (name === 'template' && html) roots.push(templateContent(node));
  const quieted = html ? QUIETED_CONTROLS.get(name) : undefined;
  let cleaned = cleanAttributes(node, name, namespace, quieted);
  if (quieted !== undefined && !hasAttribute(node, quieted)) {
    setAttribute(node, quieted, '');
    cleaned = true;
  }
  return cleaned || shadowed === SHADOWED_BY_NAMES ? KEEP_CLEANED : KEEP;
}

/** Walks every node under root but text and comments; returns whether anything was removed. */
function walkTree(root, roots) {
  let removed = false;
  findRuledStyles(root);
  const walker = createTreeWalker(inertDocument, root, WALKED);
  let node = walkerNext(walker);
  while (node !== null) {
    const done = cleanNode(node, roots);
    if (done === REMOVE) {
      const next = skipChildren(walker);
      removeChild(parentNode(node), node);
      removed = true;
      node = next;
      continue;
    }
    if (done === REPLACE) {
      // The walk goes on inside the new element, over the content it took.
      setWalkerNode(walker, replaceElement(parentNode(node), node));
      removed = true;
    } else if (done === KEEP_CLEANED) {
      removed = true;
    }
    node = walkerNext(walker);
  }
  return removed;
}

// A start tag that carries attributes: its name ends at white space or at a
// slash. Markup without one gives elements without attributes (every
// attribute the parser sets comes from such a tag), and there only the
// element's name and prototype can call for cleaning.
const ATTRIBUTE_TAG = /<[a-z][^\t\n\f\r />]*[\t\n\f\r /]/i;

// Elements that, without attributes, hold nothing to clean: this engine gives
// each its plain prototype, and none takes names of its own.
const PLAIN_ELEMENTS = [
  'div', 'p', 'span', 'br', 'b', 'i', 'u', 's', 'em', 'strong', 'small', 'sub', 'sup', 'code', 'pre', 'cite',
  'q', 'mark', 'blockquote', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption',
].filter((name) => isPlainPrototype(prototypeOf(createElement(inertDocument, name))));
// Every other element, in any namespace; foreign elements only come inside svg or math.
const UNPLAIN = `:not(${PLAIN_ELEMENTS.join(', ')})`;
const FOREIGN_ROOTS = 'svg, math';
const ODD_NODES = NodeFilter.SHOW_ALL & ~(NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);

/**
 * Cleans a tree of elements without attributes (an element of the inert
 * document, holding no foreign elements) by visiting only what is not plain:
 * the engine finds those, and the plain ones are never touched by script,
 * which for a large document costs more than the parse. The same judgements,
 * in the same order, as the whole walk. Returns whether anything was removed.
 */
function cleanUnplain(root, roots) {
  // Nodes that are neither elements, text nor comments go (they hold nothing).
  const odd = [];
  const walker = createTreeWalker(inertDocument, root, ODD_NODES);
  for (let node = walkerNext(walker); node !== null; node = walkerNext(walker)) odd.push(node);
  for (const node of odd) removeChild(parentNode(node), node);
  let removed = odd.length > 0;
  const found = querySelectorAll(root, UNPLAIN);
  for (let i = 0, n = listLength(found); i < n; i++) {
    const node = listItem(found, i);
    // Inside an element removed before it.
    if (!contains(root, node)) continue;
    const done = cleanNode(node, roots);
    if (done === REMOVE) removeChild(parentNode(node), node);
    else if (done === REPLACE) replaceElement(parentNode(node), node);
    if (done !== KEEP) removed = true;
  }
  return removed;
}

/** Cleans a tree in place; returns whether anything was removed. */
function cleanTree(root, withoutAttributes) {
  let removed = false;
  const roots = [];
  if (withoutAttributes && querySelector(root, FOREIGN_ROOTS) === null) removed = cleanUnplain(root, roots);
  else roots.push(root);
  while (roots.length > 0) {
    if (walkTree(roots.pop(), roots)) removed = true;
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
    if (!cleanTree(box, !ATTRIBUTE_TAG.test(current))) return { box, markup: current };
    current = serializeChildren(box);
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
