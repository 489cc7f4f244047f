// The editing surface: one editable element holding the document as an HTML
// fragment, and the controller through which the page loads, takes out and
// formats it. The web view's editing facility does the editing itself.
// Markup from outside (a file, the clipboard, a drop) passes cleanMarkup
// before it enters the document.

// Set while the document came from plain text: its runs of spaces then stay
// as typed, so the rendered text written back to the file keeps them.
const PLAIN_TEXT = 'plain-text';
const TOGGLES = ['bold', 'italic', 'underline'];
// Spaces and no-break spaces together, holding at least one no-break space.
const SPACE_RUN = /[ \u00a0]*\u00a0[ \u00a0]*/g;
// The sizes A+ and A− step through: the editing facility's font sizes 1 to 6
// (x-small to xx-large), which it applies to every run of the selection in
// one undoable step, changing a run's own size rather than nesting another.
const SIZE_STEPS = ['x-small', 'small', 'medium', 'large', 'x-large', 'xx-large'];
// More undo steps than a session makes; a bound on cutting the history.
const HISTORY_LIMIT = 100_000;
// The engine keeps a whole session's typing in one undo step until the
// selection is set. A step ends after a line break, and when typing goes on
// after this long a pause (ms).
export const TYPING_PAUSE = 2000;
const BREAK_INPUTS = new Set(['insertParagraph', 'insertLineBreak']);
// Inputs after which the engine may hold a typing style (the next character's
// formatting) that setting the selection would lose: a deletion keeps the
// deleted text's. Text typed takes it up.
const STYLING_INPUTS = /^delete/;
const TEXT_INPUTS = new Set(['insertText', 'insertCompositionText', 'insertFromComposition']);

export class Editor {
  // Where the caret last was in the document, so that giving the surface the
  // focus back (after the Bible panel's boxes had it) puts it there again.
  #lastRange = null;
  // Set while a drag that began in the document is under way.
  #dragInside = false;
  // The last replacement of the whole document (Open, New), for undo: the
  // nodes on either side of it, kept as they are, so that swapping them back
  // costs no parsing and the editing facility's own steps for them stay valid.
  // shown: which side is in the surface. Only the latest is kept.
  #replacement = null;
  // The facility's undo steps undone since the last edit of the document in
  // view; that many redo steps belong to it.
  #redoable = 0;
  // Whether this engine lets the page drop the facility's undo steps (null: not known yet).
  #canDropSteps = null;
  // Set during the task of a middle click's release, whose paste is the
  // primary selection's (the engine pastes it right after the mouseup).
  #middleClick = false;
  // The last input of the typing step that may still be open, and when it
  // came; null when none is open.
  #typed = null;
  // When the key of the input to come was pressed (its event's time stamp,
  // which a busy page does not delay); null when no key led to it.
  #keyAt = null;
  // Whether the engine may hold a typing style (Ctrl+B at a caret, a deleted
  // run's formatting), which ending the typing step would lose: setting the
  // selection clears it.
  #typingStyle = false;

  /**
   * @param {HTMLElement} el the surface element
   * @param {(() => void)|undefined} onChange called after every change of the document
   */
  constructor(el, onChange) {
    this.el = el;
    this.onChange = onChange;
    this.baseFontPx = 16;
    // When set, (primary) => Promise<markup|null>: the clipboard's markup as
    // the other program wrote it. The engine's own reading of it restyles the
    // markup and can crash on it, so a paste from outside takes it from here.
    this.readClipboardMarkup = null;
    // When set, () => Promise<markup|null>: the last drop's markup as the
    // other program gave it, which a drop from outside the document takes,
    // for the same reasons.
    this.readDropMarkup = null;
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
      if (event.clipboardData) this.#paste(event.clipboardData, this.#middleClick);
    });
    el.addEventListener('keydown', (event) => {
      this.#historyKey(event);
      this.#typingKey(event);
      this.#keyAt = event.timeStamp;
    });
    el.addEventListener('input', (event) => {
      const type = String(event.inputType);
      if (!type.startsWith('history')) this.#edited();
      this.#typedInput(type);
    });
    el.addEventListener('beforeinput', (event) => {
      // A paste the engine starts without a paste event (a middle click on some systems).
      if (!PASTE_INPUTS.has(event.inputType)) return;
      event.preventDefault();
      if (event.dataTransfer) this.#paste(event.dataTransfer, this.#middleClick);
    });
    el.addEventListener('mouseup', (event) => {
      if (event.button !== 1) return;
      this.#middleClick = true;
      setTimeout(() => (this.#middleClick = false));
    });
    // The engine would put a copy on the clipboard with every computed style
    // written inline, its colours among them, which a paste then brings back
    // as the writer's own formatting: the document's own markup goes instead.
    el.addEventListener('copy', (event) => copySelection(el, event, false));
    el.addEventListener('cut', (event) => copySelection(el, event, true));
    // Copied elsewhere in the page (a verse in the Bible panel), the engine's
    // markup would carry the page's own fonts and colours: the text goes alone.
    document.addEventListener('copy', (event) => copyPageText(el, event));
    el.addEventListener('dragstart', () => (this.#dragInside = true));
    el.addEventListener('dragend', () => (this.#dragInside = false));
    el.addEventListener('drop', (event) => {
      const inside = this.#dragInside;
      this.#dragInside = false;
      // A move within the document carries the document's own, already clean markup.
      if (inside) return;
      event.preventDefault();
      if (event.dataTransfer && caretTo(el, event.clientX, event.clientY)) this.#drop(event.dataTransfer);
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

  /** A paste: the document's own copy as it wrote it, else the markup from outside. */
  #paste(data, primary) {
    if (data.types.includes(OWN_MARKUP)) {
      insertMarkupOrText(data.getData(OWN_MARKUP), data.getData('text/plain'));
      return;
    }
    const read = this.readClipboardMarkup;
    if (typeof read !== 'function') {
      insertTransfer(data);
      return;
    }
    this.#insertOutside(data, () => read(primary));
  }

  /** A drop from outside the document, at the caret put where it was dropped. */
  #drop(data) {
    const read = this.readDropMarkup;
    if (typeof read !== 'function') insertTransfer(data);
    else this.#insertOutside(data, read);
  }

  /** The markup that read() gives, else the transfer's text, inserted at the selection. */
  async #insertOutside(data, read) {
    // The transfer can be read only while its event is dispatched.
    const text = data.getData('text/plain');
    let markup = null;
    try {
      markup = await read();
    } catch {
      // the text alone
    }
    // The writer has moved on meanwhile: the paste or drop lands nowhere else.
    if (this.#rangeInside() === null) return;
    insertMarkupOrText(typeof markup === 'string' ? markup : '', text);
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

  /** Whether the document came from plain text (its runs of spaces kept). */
  get plainText() {
    return this.el.classList.contains(PLAIN_TEXT);
  }

  set plainText(on) {
    this.el.classList.toggle(PLAIN_TEXT, on === true);
  }

  getHTML() {
    return this.el.innerHTML;
  }

  /**
   * The document as text, as the engine renders it: a line for each block or
   * line break, and the spaces as they were typed.
   */
  getText() {
    const text = this.el.innerText;
    // Outside plain text the engine writes typed spaces as no-break spaces
    // where a space would not show: in a run, and at a line's edge. One alone
    // between words was put there on purpose.
    if (this.plainText || !text.includes('\u00a0')) return text;
    return text.replace(SPACE_RUN, (run, at) => {
      if (run.length > 1 || text[at - 1] === '\n' || at === 0) return ' '.repeat(run.length);
      const next = text[at + 1];
      return next === '\n' || next === undefined ? ' ' : run;
    });
  }

  /** Replaces the document with markup; one undo step. */
  setHTML(html) {
    this.#replace(false, () => {
      this.el.innerHTML = html ?? '';
    });
  }

  /**
   * Replaces the document with nodes made for it (plainTextFragment,
   * cleanFragment), which the surface adopts as they are; plainText says
   * whether they are a plain text's lines. One undo step, unless `undoable`
   * is false: the document then starts the history, and no undo brings back
   * the one it replaced (a page loaded again with the document it had).
   */
  adopt(fragment, plainText, undoable = true) {
    this.#replace(plainText === true, () => this.el.replaceChildren(fragment), undoable);
  }

  /** Loads text as text: no markup is read, each line becomes a line of the document; one undo step. */
  setText(text) {
    this.adopt(plainTextFragment(text), true);
  }

  /** Puts the caret at the start of the document's first block (or text) and the focus there. */
  caretToStart() {
    const plain = this.el.classList.contains(PLAIN_TEXT);
    const walker = document.createTreeWalker(this.el, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    let at = null;
    let firstLeaf = null;
    let node = walker.nextNode();
    while (node !== null) {
      if (node.nodeType === Node.TEXT_NODE) {
        // Outside plain text, white space between blocks is not shown.
        if (plain || node.data.trim() !== '') {
          at = node;
          break;
        }
      } else if (CARET_LEAVES.has(node.localName)) {
        at = node;
        break;
      } else if (!isShown(node)) {
        // Nothing in it can hold the caret, and the engine, given one there,
        // works out the style of every node after it on its way to a place.
        node = skipChildren(walker);
        continue;
      } else if (!node.hasChildNodes()) {
        firstLeaf ??= node;
        if (hasHeight(node)) {
          at = node;
          break;
        }
      }
      node = walker.nextNode();
    }
    at ??= firstLeaf;
    this.el.focus();
    const selection = document.getSelection();
    if (at === null) selection.collapse(this.el, 0);
    else if (at.nodeType === Node.TEXT_NODE) selection.collapse(at, 0);
    else selection.collapse(at.parentNode, Array.prototype.indexOf.call(at.parentNode.childNodes, at));
  }

  undo() {
    if (this.#historyStep('undo')) this.#redoable++;
    else if (this.#replacement?.shown === 'after') this.#swap('before');
  }

  redo() {
    if (this.#replacement?.shown === 'before') this.#swap('after');
    else if (this.#redoable > 0) this.#redoable = this.#historyStep('redo') ? this.#redoable - 1 : 0;
  }

  /**
   * Undoes or redoes the document's next step; false when it has none. The
   * engine keeps one history for the page, the panel's boxes' steps among the
   * document's: those are dropped on the way, which moves each to the other
   * stack unperformed, so that the steps keep their order either way and a
   * box step is never carried out from the document. Where the engine carries
   * out a cancelled step, the next step is taken, whoever's it is.
   */
  #historyStep(command) {
    if (!this.#dropsSteps()) {
      if (!document.queryCommandEnabled(command)) return false;
      document.execCommand(command, false, null);
      return true;
    }
    let done = false;
    const onlyOwn = (event) => {
      if (!event.inputType.startsWith('history')) return;
      if (event.target instanceof Node && this.el.contains(event.target)) done = true;
      else event.preventDefault();
    };
    // Only for this while: see cancellingHistory.
    document.addEventListener('beforeinput', onlyOwn, true);
    try {
      for (let i = 0; i < HISTORY_LIMIT && !done && document.queryCommandEnabled(command); i++) {
        document.execCommand(command, false, null);
      }
    } finally {
      document.removeEventListener('beforeinput', onlyOwn, true);
    }
    return done;
  }

  #historyKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing) return;
    const key = String(event.key).toLowerCase();
    if (key === 'z') {
      event.preventDefault();
      if (event.shiftKey) this.redo();
      else this.undo();
    } else if (key === 'y' && !event.shiftKey) {
      event.preventDefault();
      this.redo();
    }
  }

  /** Follows the typing step that may be open and the typing style, from each input of the document. */
  #typedInput(type) {
    const at = this.#keyAt ?? performance.now();
    this.#keyAt = null;
    if (TEXT_INPUTS.has(type) || BREAK_INPUTS.has(type)) {
      this.#typed = { type, at };
      if (TEXT_INPUTS.has(type)) this.#typingStyle = false;
    } else if (STYLING_INPUTS.test(type)) {
      this.#typed = { type, at };
      this.#typingStyle = true;
    } else {
      // Any other edit is a step of its own.
      this.#typed = null;
    }
  }

  /**
   * Ends the open typing step, at the keydown of a key that types, once it
   * has come to a line break or a pause. Not in a timer, which could fire in
   * a drag or a composition; and only at a caret in the document, set to
   * itself, which the engine takes as a move of the caret.
   */
  #typingKey(event) {
    const typed = this.#typed;
    if (typed === null || this.#typingStyle) return;
    // 229: a key the input method takes.
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing || event.keyCode === 229) return;
    if (!TYPING_KEYS.has(event.key) && [...String(event.key)].length !== 1) return; // not a character
    // Between the presses of the keys: a page held up between two keys
    // typed at once must not see a pause.
    if (!BREAK_INPUTS.has(typed.type) && event.timeStamp - typed.at < TYPING_PAUSE) return;
    this.#endTyping();
  }

  #endTyping() {
    this.#typed = null;
    const selection = document.getSelection();
    if (selection === null || !selection.isCollapsed || this.#rangeInside() === null) return;
    selection.collapse(selection.focusNode, selection.focusOffset);
  }

  /** An edit of the document in view: it ends what could be redone. */
  #edited() {
    this.#redoable = 0;
    // Edited after undoing a replacement: the replacement can no longer come back.
    if (this.#replacement?.shown === 'before') this.#replacement = null;
  }

  #replace(plain, fill, undoable = true) {
    const before = Array.from(this.el.childNodes);
    const plainBefore = this.el.classList.contains(PLAIN_TEXT);
    const cut = this.#dropSteps();
    fill();
    this.el.classList.toggle(PLAIN_TEXT, plain);
    this.#rebuildRendering();
    // Where the facility's steps could not be dropped, they would replay over
    // the wrong document: the replacement is then not undoable.
    this.#replacement = cut && undoable ? { shown: 'after', before, plainBefore, after: null, plainAfter: plain, redoable: 0 } : null;
    this.#redoable = 0;
    this.#changed();
  }

  /** Shows the other side of the last replacement. */
  #swap(to) {
    const r = this.#replacement;
    const leaving = Array.from(this.el.childNodes);
    if (to === 'before') {
      r.after = leaving;
      r.redoable = this.#redoable;
      this.#redoable = 0;
    } else {
      r.before = leaving;
      this.#redoable = r.redoable;
    }
    const fragment = document.createDocumentFragment();
    for (const node of to === 'before' ? r.before : r.after) fragment.append(node);
    this.el.replaceChildren(fragment);
    this.el.classList.toggle(PLAIN_TEXT, to === 'before' ? r.plainBefore : r.plainAfter);
    r.shown = to;
    this.#rebuildRendering();
    this.caretToStart();
    this.#changed();
    this.onSwap?.(to === 'before' ? 'undo' : 'redo');
  }

  // WebKit paints no highlight over inline content that replaced block
  // content (after a typed Return) until the surface is rendered anew.
  #rebuildRendering() {
    this.el.hidden = true;
    void this.el.offsetWidth;
    this.el.hidden = false;
  }

  /**
   * Drops the facility's undo steps, which name the nodes of the document
   * being replaced: undone later they would put pieces of it into the next
   * one. False where the engine carries out a cancelled undo all the same.
   */
  #dropSteps() {
    if (!this.#dropsSteps()) return false;
    cancellingHistory(() => {
      for (let i = 0; i < HISTORY_LIMIT && document.queryCommandEnabled('undo'); i++) document.execCommand('undo', false, null);
    });
    return !document.queryCommandEnabled('undo');
  }

  /** Whether this engine drops a cancelled undo step; found out once, leaving the focus and selection as they were. */
  #dropsSteps() {
    if (this.#canDropSteps === null) {
      const focused = document.activeElement;
      const s = document.getSelection();
      const kept = s !== null && s.rangeCount > 0 ? [s.anchorNode, s.anchorOffset, s.focusNode, s.focusOffset] : null;
      this.#canDropSteps = this.#probeDropping();
      if (focused instanceof HTMLElement) focused.focus();
      if (kept !== null && kept[0].isConnected && kept[2].isConnected) s.setBaseAndExtent(...kept);
    }
    return this.#canDropSteps;
  }

  /** Whether a cancelled undo leaves the document alone, tried on a box of its own. */
  #probeDropping() {
    const box = document.createElement('div');
    box.contentEditable = 'true';
    box.style.cssText = 'position:fixed;left:-10000px;top:0;width:40px;height:20px;';
    document.body.append(box);
    try {
      box.focus();
      document.getSelection().collapse(box, 0);
      document.execCommand('insertText', false, 'x');
      cancellingHistory(() => document.execCommand('undo', false, null));
      return box.textContent === 'x';
    } finally {
      box.remove();
    }
  }

  exec(command) {
    this.focus();
    if (TOGGLES.includes(command)) this.#toggle(command);
    else if (command === 'bigger') this.nudgeFontSize(1);
    else if (command === 'smaller') this.nudgeFontSize(-1);
    this.#changed();
  }

  // At a caret, a toggle sets the typing style, which ends the typing step
  // first: ending it later would lose the style.
  #toggle(command) {
    const selection = document.getSelection();
    const atCaret = selection !== null && selection.isCollapsed;
    if (atCaret && !this.#typingStyle && this.#typed !== null) this.#endTyping();
    document.execCommand(command, false, null);
    if (atCaret) this.#typingStyle = true;
  }

  /** Steps the selection's size to the next size of SIZE_STEPS up or down from where it begins. */
  nudgeFontSize(direction) {
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    if (!this.#holds(selection.getRangeAt(0))) return;
    const current = this.currentFontPx(selection) ?? this.baseFontPx;
    const sizes = stepSizes();
    // Half a pixel of slack: computed sizes can carry rounding.
    let step = -1;
    if (direction > 0) step = sizes.findIndex((px) => px > current + 0.5);
    else step = sizes.findLastIndex((px) => px < current - 0.5);
    if (step === -1) return; // at the end of the steps
    document.execCommand('styleWithCSS', false, true);
    try {
      document.execCommand('fontSize', false, String(step + 1));
    } finally {
      // Bold, italic and underline keep their own elements.
      document.execCommand('styleWithCSS', false, false);
    }
  }

  /**
   * The font size in pixels where the selection began: of its first selected
   * character, or of its last for a selection made backwards; of the anchor's
   * element when no character is selected; null without a selection.
   */
  currentFontPx(selection = document.getSelection()) {
    let node = selection?.anchorNode ?? null;
    if (node !== null && selection.rangeCount > 0 && !selection.isCollapsed) {
      const range = selection.getRangeAt(0);
      const backwards = range.startContainer === selection.focusNode && range.startOffset === selection.focusOffset;
      node = selectedText(range, backwards) ?? node;
    }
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

/**
 * Runs fn with every undo and redo cancelled: the engine then takes the step
 * off its stack without carrying it out. Only for that while: a listener of
 * the whole document for these events makes every keystroke slower in WebKit.
 */
function cancellingHistory(fn) {
  const cancel = (event) => {
    if (event.inputType.startsWith('history')) event.preventDefault();
  };
  document.addEventListener('beforeinput', cancel, true);
  try {
    fn();
  } finally {
    document.removeEventListener('beforeinput', cancel, true);
  }
}

// Lines of plain text per block of the document. The
// engine lays out and edits a block as a whole: one block of a long text
// makes every keystroke cost the whole text.
const LINES_PER_BLOCK = 100;

/**
 * A text's lines as the document holds them: a <br> between lines and, in a
 * text of more than a hundred lines, a <div> for every hundred or so, begun
 * only between two lines that hold text, where a block's edge reads, shows
 * and saves (innerText) exactly as the <br> it stands for.
 */
export function plainTextFragment(text) {
  const lines = String(text ?? '').split(/\r\n|\r|\n/);
  const fragment = document.createDocumentFragment();
  // Lines at the top level, beside blocks, are edited as part of the whole
  // surface: a keystroke in them took 1.5 s in a text of 20 MB.
  let block = lines.length > LINES_PER_BLOCK ? fragment.appendChild(document.createElement('div')) : fragment;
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

let sizesPx = null;

/** The pixel sizes of SIZE_STEPS in this page, measured once. */
function stepSizes() {
  if (sizesPx === null) {
    const probe = document.createElement('span');
    document.body.append(probe);
    sizesPx = SIZE_STEPS.map((size) => {
      probe.style.fontSize = size;
      return parseFloat(getComputedStyle(probe).fontSize);
    });
    probe.remove();
  }
  return sizesPx;
}

/**
 * The first text node of which the range holds a character, or the last;
 * null when it holds none. An edge of the range often sits at the end of the
 * text before it (after a size step, for one), which is not selected.
 */
function selectedText(range, last) {
  const root = range.commonAncestorContainer;
  if (root.nodeType === Node.TEXT_NODE) return root;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let found = null;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (!range.intersectsNode(node)) {
      if (found !== null) break;
      continue;
    }
    const start = node === range.startContainer ? range.startOffset : 0;
    const end = node === range.endContainer ? range.endOffset : node.length;
    if (end > start) {
      found = node;
      if (!last) break;
    }
  }
  return found;
}

const PASTE_INPUTS = new Set(['insertFromPaste', 'insertFromPasteAsQuotation', 'insertFromYank']);
// Keys besides characters that type into the document.
const TYPING_KEYS = new Set(['Enter', 'Backspace', 'Delete']);
// The document's own copies on the clipboard, read back as written: under the
// standard type the engine hands other pages a restyled version.
const OWN_MARKUP = 'application/x-orvane-markup';

// Any element with an address can be a link: MathML's href makes one of any
// element in WebKit, and an SVG link's address may be xlink:href.
function holdLink(event) {
  const target = event.target;
  if (target instanceof Element && target.closest('a, area, [*|href]') !== null) event.preventDefault();
}

/**
 * The caret position at a point of the viewport as a collapsed range, or null:
 * WebKit has only the older of the two ways to ask.
 */
export function caretFromPoint(x, y) {
  if (typeof document.caretRangeFromPoint === 'function') return document.caretRangeFromPoint(x, y);
  if (typeof document.caretPositionFromPoint === 'function') {
    const position = document.caretPositionFromPoint(x, y);
    if (position === null) return null;
    const range = document.createRange();
    range.setStart(position.offsetNode, position.offset);
    return range;
  }
  return null;
}

// Empty elements that hold the caret.
const CARET_LEAVES = new Set(['br', 'img', 'hr']);

/** Whether an element has a box: the engine shows nothing of one without (nested too deep, display: none). */
function isShown(el) {
  return el.getClientRects().length > 0 || getComputedStyle(el).display === 'contents';
}

/** Whether an empty element takes room: an empty block takes none, and the caret cannot stand in it. */
function hasHeight(el) {
  return (el instanceof HTMLElement ? el.offsetHeight : el.getBoundingClientRect().height) > 0;
}

/** Puts the caret at a point in the surface; false when the point is not in it. */
function caretTo(el, x, y) {
  const range = caretFromPoint(x, y);
  if (range === null || !el.contains(range.startContainer)) return false;
  const selection = document.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}

/**
 * The selection in the surface as the document's own markup, with the inline
 * formatting it sits in (a bold word, a size), and as text; null when there
 * is nothing selected there.
 */
function selectedTransfer(el) {
  const selection = document.getSelection();
  if (selection === null || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!el.contains(range.commonAncestorContainer)) return null;
  let content = range.cloneContents();
  let node = range.commonAncestorContainer;
  if (node.nodeType !== Node.ELEMENT_NODE) node = node.parentNode;
  for (; node !== el && node instanceof Element && getComputedStyle(node).display === 'inline'; node = node.parentNode) {
    const wrapper = node.cloneNode(false);
    wrapper.append(content);
    content = wrapper;
  }
  const box = document.createElement('div');
  box.append(content);
  return { html: box.innerHTML, text: selection.toString() };
}

function copySelection(el, event, cut) {
  const transfer = selectedTransfer(el);
  if (transfer === null || event.clipboardData === null) return;
  event.preventDefault();
  event.clipboardData.setData('text/html', transfer.html);
  event.clipboardData.setData(OWN_MARKUP, transfer.html);
  event.clipboardData.setData('text/plain', transfer.text);
  // Through the editing facility, so that undo puts it back.
  if (cut) document.execCommand('delete', false, null);
}

function copyPageText(el, event) {
  if (event.defaultPrevented || event.clipboardData === null) return;
  // A field's own selection is copied as the text it is.
  if (event.target instanceof Element && event.target.closest('input, textarea') !== null) return;
  const selection = document.getSelection();
  if (selection === null || selection.rangeCount === 0 || selection.isCollapsed) return;
  if (el.contains(selection.getRangeAt(0).commonAncestorContainer)) return;
  event.preventDefault();
  event.clipboardData.setData('text/plain', selection.toString());
}

/**
 * Inserts pasted or dropped data at the selection through the editing facility
 * (so undo takes it back): its markup cleaned, or its plain text as text when
 * there is no markup or the markup cannot be cleaned.
 */
function insertTransfer(data) {
  insertMarkupOrText(data.getData('text/html'), () => data.getData('text/plain'));
}

/** `text` may be a function that gives it, called only when the markup is not used. */
function insertMarkupOrText(markup, text) {
  if (markup !== '') {
    try {
      document.execCommand('insertHTML', false, cleanMarkup(markup));
      return;
    } catch {
      // cannot be cleaned: the text below
    }
  }
  const plain = typeof text === 'function' ? text() : text;
  if (plain !== '') document.execCommand('insertText', false, plain);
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
const insertBefore = method(Node.prototype, 'insertBefore');
const textData = getter(CharacterData.prototype, 'data');
const setTextData = callOn(descriptor(CharacterData.prototype, 'data').set);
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

function readsDiffer(el) {
  const proto = prototypeOf(el);
  let guarded = GUARDED_BY_PROTOTYPE.get(proto);
  if (guarded === undefined) {
    guarded = GUARDED.map(([name]) => [name, descriptor(proto, name)]);
    GUARDED_BY_PROTOTYPE.set(proto, guarded);
  }
  for (const [name, { get, value }] of guarded) {
    if (el[name] !== (get !== undefined ? get.call(el) : value)) return true;
  }
  return false;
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
function isShadowed(el) {
  // Only a form takes names of its own, its controls' (and not all of them
  // among its own keys); any other element has an own property only when
  // it is among its own keys, and nearly every one has none.
  if (prototypeOf(el) !== FORM_PROTOTYPE && ownKeys(el).length === 0) return false;
  for (const [name] of GUARDED) {
    if (hasOwn(el, name)) return readsDiffer(el);
  }
  return false;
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
  for (let child = firstChild(el); child !== null; child = firstChild(el)) appendChild(block, child);
  // The parser drops a line break that opens a pre, as it does not one that
  // opens an xmp or a plaintext: a br stands for it, so that the text reads
  // back as it showed.
  const first = firstChild(block);
  if (localName(block) === 'pre' && first !== null && nodeType(first) === Node.TEXT_NODE) {
    const text = textData(first);
    if (text.startsWith('\n')) {
      setTextData(first, text.slice(1));
      insertBefore(block, createElement(doc, 'br'), first);
    }
  }
  replaceChild(parent, block, el);
  return block;
}

// The walk visits every node but text and comments, which stay as they are:
// the engine steps over those itself, without the page touching them.
const WALKED = NodeFilter.SHOW_ALL & ~(NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);

/** Moves the walker past its node and all inside it; returns the node it reaches, or null at the end. */
function skipChildren(walker) {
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

/** Judges one node, cleaning an element's attributes; a template's content is pushed on roots. */
function cleanNode(node, roots) {
  if (nodeType(node) !== Node.ELEMENT_NODE) return REMOVE;
  const name = localName(node).toLowerCase();
  const namespace = namespaceURI(node);
  if (DROPPED_ELEMENTS.has(name) || isShadowed(node)) return REMOVE;
  const html = namespace === HTML_NS;
  if (html && REPLACED_ELEMENTS.has(name)) return REPLACE;
  if (name === 'template' && html) roots.push(templateContent(node));
  const quieted = html ? QUIETED_CONTROLS.get(name) : undefined;
  let cleaned = cleanAttributes(node, name, namespace, quieted);
  if (quieted !== undefined && !hasAttribute(node, quieted)) {
    setAttribute(node, quieted, '');
    cleaned = true;
  }
  return cleaned ? KEEP_CLEANED : KEEP;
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
