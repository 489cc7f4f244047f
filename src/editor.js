// The editing surface: one editable element holding the document as an HTML
// fragment, and the controller through which the page loads, takes out and
// formats it. The web view's editing facility does the editing itself.
// Markup from outside (a file, the clipboard, a drop) passes the cleaner
// (cleaner.js) before it enters the document.
import { cleanFragment, serializeChildren, skipChildren } from './cleaner.js';

// Set while the document came from plain text: its runs of spaces then stay
// as typed, so the rendered text written back to the file keeps them.
const PLAIN_TEXT = 'plain-text';
const TOGGLES = ['bold', 'italic', 'underline'];
// A run of spaces from its first no-break space on; a pattern that also took
// the plain spaces before it would try every start in a long run of spaces.
const NO_BREAK_RUN = /\u00a0[ \u00a0]*/g;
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
// deleted text's, where it differs from the formatting at the caret. Text
// typed takes it up.
const STYLING_INPUTS = /^delete/;
const TEXT_INPUTS = new Set(['insertText', 'insertCompositionText', 'insertFromComposition']);

export class Editor {
  // Where the caret last was in the document, so that giving the surface the
  // focus back (after the Bible panel's boxes had it) puts it there again.
  #lastRange = null;
  // Set while a drag that began in the document is under way.
  #dragInside = false;
  // Set while the page itself gives the surface the focus, or a press in the
  // document area does: each puts the caret where it belongs.
  #placing = false;
  // Where the caret goes back to once the engine, given the focus (Shift+Tab
  // from the panel), has put it at the start; null when none is due.
  #caretDue = null;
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
  // The formatting of the text that the deletion under way takes out
  // (formatAt), or null when not known.
  #deletedFormat = null;
  // The document as each of the last steps that put a loose line into a
  // block (#wrapLine) left it: undone or redone, the step that the wrap was
  // made for goes with it, so that one Ctrl+Z takes back what the writer did.
  #wraps = [];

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
      if (STYLING_INPUTS.test(event.inputType)) {
        const [range] = event.getTargetRanges();
        this.#deletedFormat = range === undefined ? null : formatAt(el, firstDeleted(range));
      }
      // The engine leaves the line it breaks loose beside the new block.
      if (event.inputType === 'insertParagraph' && this.#looseLine() !== null) {
        event.preventDefault();
        const style = this.activeStates();
        this.#inBlock(true, () => document.execCommand('insertParagraph', false, null));
        this.#keepTypingStyle(style);
        return;
      }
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
    // The document area beside the surface (its margins in a wide window) is
    // the document's too: a press there puts the caret nearest, with the keys.
    // A press anywhere in the area puts the caret itself (see the focus below).
    const area = el.parentElement;
    area?.addEventListener('mousedown', () => this.#placeFor(() => {}), true);
    area?.addEventListener('mousedown', (event) => {
      if (event.target !== area || event.button !== 0) return;
      const box = area.getBoundingClientRect();
      // Not on a scroll bar.
      if (event.clientX >= box.left + area.clientLeft + area.clientWidth - SCROLL_BAR_ROOM) return;
      event.preventDefault();
      const r = el.getBoundingClientRect();
      const x = Math.min(Math.max(event.clientX, r.left + 1), r.right - 1);
      const y = Math.min(Math.max(event.clientY, r.top + 1), r.bottom - 1);
      if (caretTo(el, x, y)) this.#placeFor(() => el.focus({ preventScroll: true }));
    });
    // Given the focus otherwise (the keyboard, a press on the panel's edge),
    // the engine puts the caret at the start: it goes back where it was, once
    // the engine is done, and before any key.
    el.addEventListener('focus', () => {
      if (this.#placing || this.#lastRange === null) return;
      this.#caretDue = this.#lastRange;
      setTimeout(() => this.#caretBack());
    });
    el.addEventListener('keydown', () => this.#caretBack(), true);
    el.addEventListener('focusout', () => (this.#caretDue = null));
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
      this.#insertMarkupOrText(data.getData(OWN_MARKUP), data.getData('text/plain'));
      return;
    }
    const read = this.readClipboardMarkup;
    if (typeof read !== 'function') {
      this.#insertTransfer(data);
      return;
    }
    this.#insertOutside(data, () => read(primary));
  }

  /** A drop from outside the document, at the caret put where it was dropped. */
  #drop(data) {
    const read = this.readDropMarkup;
    if (typeof read !== 'function') this.#insertTransfer(data);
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
    this.#insertMarkupOrText(typeof markup === 'string' ? markup : '', text);
  }

  /**
   * Inserts pasted or dropped data at the selection through the editing
   * facility (so undo takes it back): its markup cleaned, or its plain text
   * as text when there is no markup or the markup cannot be cleaned.
   */
  #insertTransfer(data) {
    this.#insertMarkupOrText(data.getData('text/html'), () => data.getData('text/plain'));
  }

  /** `text` may be a function that gives it, called only when the markup is not used. */
  #insertMarkupOrText(markup, text) {
    if (markup !== '') {
      let box = null;
      try {
        box = insertionBox(cleanFragment(markup));
      } catch {
        // cannot be cleaned: the text below
      }
      if (box !== null) {
        const controls = unquietControls(box);
        this.#inBlock(box.querySelector(BLOCK_SELECTOR) !== null, () =>
          document.execCommand('insertHTML', false, serializeChildren(box)),
        );
        quietInserted(this.el, controls);
        return;
      }
    }
    const plain = typeof text === 'function' ? text() : text;
    if (plain !== '') this.#inBlock(/[\r\n]/.test(plain), () => document.execCommand('insertText', false, plain));
  }

  /**
   * The run of loose content (text and inline elements at the top of the
   * document, beside where blocks may stand) that holds the selection, as
   * its first and last node; null when the selection is in a block, or
   * outside one run.
   */
  #looseLine() {
    const range = this.#rangeInside();
    if (range === null) return null;
    const start = looseRunAt(this.el, range.startContainer, range.startOffset);
    if (start === null || range.collapsed) return start;
    const end = looseRunAt(this.el, range.endContainer, range.endOffset);
    return end !== null && end[0] === start[0] ? start : null;
  }

  /**
   * Runs insert, an insertion of the engine's at the selection; when it may
   * make blocks (makesBlocks), the loose line it lands in is put into a
   * block first: the engine would leave that line loose beside them, where
   * WebKit paints no reference mark over its text.
   */
  #inBlock(makesBlocks, insert) {
    const line = makesBlocks ? this.#looseLine() : null;
    if (line !== null) this.#wrapLine(line);
    insert();
  }

  /** Puts the loose line [first, last] into a div through the engine, keeping the selection where it was. */
  #wrapLine([first, last]) {
    const selection = document.getSelection();
    const range = selection.getRangeAt(0);
    const hasBreaks = first === last ? first.nodeName === 'BR' : lineHolds(first, last, 'br');
    if (!hasBreaks) {
      // The line is one paragraph to the engine: it wraps that and keeps the selection.
      document.execCommand('formatBlock', false, 'div');
    } else {
      const top = this.el;
      const from = unitsBefore(top, range.startContainer, range.startOffset);
      const to = unitsBefore(top, range.endContainer, range.endOffset);
      const whole = document.createRange();
      whole.setStartBefore(first);
      whole.setEndAfter(last);
      selection.removeAllRanges();
      selection.addRange(whole);
      document.execCommand('formatBlock', false, 'div');
      selection.setBaseAndExtent(...pointAt(top, from), ...pointAt(top, to));
    }
    this.#wraps.push(this.el.innerHTML);
    if (this.#wraps.length > MAX_WRAPS) this.#wraps.shift();
  }

  /**
   * Gives the caret back the bold, italic and underline that the next
   * character was to take (Ctrl+B at a caret, a deleted run's), which the
   * engine forgets when a command of its own moves the selection.
   */
  #keepTypingStyle(style) {
    if (!document.getSelection()?.isCollapsed) return;
    for (const [command, on] of Object.entries(style)) {
      if (document.queryCommandState(command) === on) continue;
      document.execCommand(command, false, null);
      this.#typingStyle = true;
    }
  }

  /** Whether the document stands as a wrap left it: the step before or after it goes too. */
  #atWrap() {
    return this.#wraps.length > 0 && this.#wraps.includes(this.el.innerHTML);
  }

  #changed() {
    // Read anew each time: the owner may replace the callback.
    if (typeof this.onChange === 'function') this.onChange();
  }

  /** Runs fn, which gives the surface the focus and puts the caret itself. */
  #placeFor(fn) {
    this.#placing = true;
    try {
      fn();
    } finally {
      // A press's focus comes in its default action, after its listeners.
      setTimeout(() => (this.#placing = false));
    }
  }

  #caretBack() {
    const range = this.#caretDue;
    this.#caretDue = null;
    if (range === null || document.activeElement !== this.el || !this.#holds(range)) return;
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  focus() {
    const inside = this.#rangeInside() !== null;
    this.#placeFor(() => this.el.focus());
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

  /** The document as markup that opens as it shows (see serializeChildren). */
  getHTML() {
    return serializeChildren(this.el);
  }

  /**
   * The document as text: a plain text's as its lines show (plainTextOf);
   * another as the engine renders it, a line for each block or line break,
   * and the spaces as they were typed.
   */
  getText() {
    if (this.plainText) return plainTextOf(this.el);
    const text = this.el.innerText;
    // Outside plain text the engine writes typed spaces as no-break spaces
    // where a space would not show: in a run, at a line's edge, and at the
    // edge of a text beside formatting. One alone between words inside a
    // text was put there on purpose.
    if (!text.includes('\u00a0')) return text;
    let atEdges = null; // found when first needed
    let seen = 0; // the no-break spaces of the text before the run
    return text.replace(NO_BREAK_RUN, (tail, at) => {
      const index = seen;
      seen += countNoBreakSpaces(tail);
      let start = at;
      while (text[start - 1] === ' ') start--;
      if (at + tail.length - start > 1 || text[start - 1] === '\n' || start === 0) return ' '.repeat(tail.length);
      const next = text[at + 1];
      if (next === '\n' || next === undefined) return ' ';
      // Where the engine's text holds every no-break space the document does
      // (none hidden), they come in the same order.
      if (atEdges === null) {
        atEdges = noBreakSpacesAtTextEdges(this.el);
        if (atEdges.length !== countNoBreakSpaces(text)) atEdges = [];
      }
      return atEdges[index] === true ? ' ' : tail;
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
    keepLinesInBlocks(fragment);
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
    this.#placeFor(() => this.el.focus());
    const selection = document.getSelection();
    if (at === null) selection.collapse(this.el, 0);
    else if (at.nodeType === Node.TEXT_NODE) selection.collapse(at, 0);
    else selection.collapse(at.parentNode, Array.prototype.indexOf.call(at.parentNode.childNodes, at));
  }

  undo() {
    if (this.#historyStep('undo')) {
      this.#redoable++;
      // Back at a wrap: the wrap goes too (and, past it, nothing else).
      if (this.#atWrap() && this.#historyStep('undo')) this.#redoable++;
    } else if (this.#replacement?.shown === 'after') {
      this.#swap('before');
    }
  }

  redo() {
    if (this.#replacement?.shown === 'before') {
      this.#swap('after');
    } else if (this.#redoable > 0) {
      this.#redoable = this.#historyStep('redo') ? this.#redoable - 1 : 0;
      if (this.#redoable > 0 && this.#atWrap()) this.#redoable = this.#historyStep('redo') ? this.#redoable - 1 : 0;
    }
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
      const deleted = this.#deletedFormat;
      this.#deletedFormat = null;
      this.#typingStyle ||= deleted === null || deleted !== formatAt(this.el, document.getSelection()?.focusNode);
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
    this.#wraps = [];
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
      if (focused instanceof HTMLElement) this.#placeFor(() => focused.focus());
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
    this.#inBlock(holdsBlocks(html), () => document.execCommand('insertHTML', false, html));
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

// Lines per group in a longer text. A keystroke costs the engine a while for
// each sibling of the block it is typed in: 2 MB of short lines side by side
// took 0.25 s a key, in groups 0.06 s.
const LINES_PER_GROUP = 100;

/**
 * A text's lines as the document holds them: a <div> a line, an empty one
 * holding a <br> so that it shows, and in a text of more than a hundred
 * lines a <div> around every hundred; an empty text is an empty document.
 * The engine lays out a block whole at each keystroke in it: lines sharing
 * a block would make every key cost all of them.
 */
export function plainTextFragment(text) {
  const fragment = document.createDocumentFragment();
  const whole = String(text ?? '');
  if (whole === '') return fragment;
  const lines = whole.split(/\r\n|\r|\n/);
  let group = fragment;
  lines.forEach((line, i) => {
    if (lines.length > LINES_PER_GROUP && i % LINES_PER_GROUP === 0) {
      group = fragment.appendChild(document.createElement('div'));
    }
    const div = group.appendChild(document.createElement('div'));
    div.appendChild(line === '' ? document.createElement('br') : document.createTextNode(line));
  });
  return fragment;
}

// How white space in an element shows: as written, with its line feeds only
// (spaces collapsed), or collapsed whole.
const PRESERVED = 0;
const LINES_ONLY = 1;
const COLLAPSED = 2;
const COLLAPSIBLE = /[ \t\n\r\f]+/;

/** How white space in an element with that computed style shows. */
function whiteSpaceOf(style) {
  const collapse = style.whiteSpaceCollapse;
  if (collapse === 'collapse') return COLLAPSED;
  return collapse === 'preserve-breaks' ? LINES_ONLY : PRESERVED;
}

/**
 * A plain-text document's text as its surface shows it: its lines, a line
 * feed between two. A block begins and ends a line; a line break (a <br>, or
 * a line feed where white space shows as written) ends one, and at the end
 * of its block shows no line after it; an empty block shows none. Markup
 * pasted in can hide elements or collapse white space: it is read as shown.
 */
export function plainTextOf(root) {
  const lines = [];
  let line = '';
  let begun = false; // something stands on the line since its start
  let space = false; // a collapsed space before what comes next on the line
  const endLine = () => {
    lines.push(line);
    line = '';
    begun = false;
    space = false;
  };
  const add = (piece) => {
    if (space && begun) line += ' ';
    line += piece;
    begun = true;
    space = false;
  };
  // For each element entered: whether it is a block, and how white space in it shows.
  const blocks = [];
  const whiteSpace = [whiteSpaceOf(getComputedStyle(root))];
  const leave = () => {
    whiteSpace.pop();
    if (blocks.pop() && begun) endLine();
  };
  let node = root.firstChild;
  while (node !== null) {
    let entered = false;
    if (node.nodeType === Node.TEXT_NODE) {
      const data = node.data;
      const shown = whiteSpace[whiteSpace.length - 1];
      if (shown === PRESERVED && !data.includes('\n')) {
        // A line's own text, as the document holds it.
        if (data !== '') add(data);
      } else {
        const segments = shown === COLLAPSED ? [data] : data.split('\n');
        for (let i = 0; i < segments.length; i++) {
          if (i > 0) endLine();
          if (shown === PRESERVED) {
            if (segments[i] !== '') add(segments[i]);
            continue;
          }
          const words = segments[i].split(COLLAPSIBLE);
          for (let j = 0; j < words.length; j++) {
            if (j > 0) space = true;
            if (words[j] !== '') add(words[j]);
          }
        }
      }
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      // Upper case only for HTML elements: a foreign element named br breaks nothing.
      if (node.nodeName === 'BR') {
        endLine();
      } else if (node.localName === 'div' && !node.hasAttributes()) {
        // The document's own lines, and the engine's for a Return: a block
        // under no style of its own.
        if (begun) endLine();
        blocks.push(true);
        whiteSpace.push(whiteSpace[whiteSpace.length - 1]);
        entered = true;
      } else {
        const style = getComputedStyle(node);
        const display = style.display;
        if (display !== 'none') {
          const block = !(display.startsWith('inline') || display.startsWith('ruby') || display === 'contents');
          if (block && begun) endLine();
          blocks.push(block);
          whiteSpace.push(whiteSpaceOf(style));
          entered = true;
        }
      }
    }
    if (entered && node.firstChild !== null) {
      node = node.firstChild;
      continue;
    }
    if (entered) leave();
    while (node !== root && node.nextSibling === null) {
      node = node.parentNode;
      if (node !== root) leave();
    }
    node = node === root ? null : node.nextSibling;
  }
  if (begun) endLine();
  return lines.join('\n');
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

// How far in from its right edge a scroll bar laid over the area may take presses.
const SCROLL_BAR_ROOM = 16;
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
  return { html: serializeChildren(box), text: selection.toString() };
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

/**
 * The formatting that text typed at a node would take, as one string: what
 * the engine keeps as a deleted run's typing style where it differs. Null
 * outside the document.
 */
function formatAt(el, node) {
  const element = node instanceof Element ? node : (node?.parentElement ?? null);
  if (element === null || !el.contains(element)) return null;
  const own = getComputedStyle(element);
  const parts = [own.fontWeight, own.fontStyle, own.fontSize, own.fontFamily, own.color];
  // Decorations, backgrounds and raised text come from every box around it.
  for (let e = element; e !== el; e = e.parentElement) {
    const style = getComputedStyle(e);
    parts.push(style.textDecorationLine, style.backgroundColor, style.verticalAlign);
  }
  return parts.join('|');
}

/** The node where a deletion's range begins: its first text, where it begins between nodes. */
function firstDeleted(range) {
  const node = range.startContainer;
  const next = node instanceof Text ? undefined : node.childNodes[range.startOffset];
  if (next === undefined) return node;
  if (next instanceof Text) return next;
  return document.createTreeWalker(next, NodeFilter.SHOW_TEXT).nextNode() ?? next;
}

function countNoBreakSpaces(text) {
  let count = 0;
  for (let at = text.indexOf('\u00a0'); at !== -1; at = text.indexOf('\u00a0', at + 1)) count++;
  return count;
}

/** For each no-break space of the document's texts, in order, whether it is the first or last character of its text. */
function noBreakSpacesAtTextEdges(el) {
  const edges = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const data = walker.currentNode.data;
    for (let at = data.indexOf('\u00a0'); at !== -1; at = data.indexOf('\u00a0', at + 1)) {
      edges.push(at === 0 || at === data.length - 1);
    }
  }
  return edges;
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

// ---- Lines beside blocks ----

// WebKit paints no highlight over text that stands beside blocks in one
// container: such text lies in a box of the engine's own, which has no
// element to take the highlight's style from. Text in an inline element, or
// in a container of text alone, is painted. So no text of the document stands
// loose beside blocks: a run of it is kept in a div of its own, as the engine
// keeps each line after the first.

// Elements laid out as blocks, beside which loose text stands in a box of its own.
const BLOCK_ELEMENTS = [
  'address', 'article', 'aside', 'blockquote', 'center', 'dd', 'details', 'dialog', 'dir', 'div', 'dl', 'dt',
  'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr',
  'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'plaintext', 'pre', 'search', 'section', 'summary', 'table', 'ul',
  'xmp',
];
const BLOCK_NAMES = new Set(BLOCK_ELEMENTS);
const BLOCK_SELECTOR = BLOCK_ELEMENTS.join(',');
// The elements that hold a block, the document's lines among their children.
const HOLDS_BLOCKS = `:has(> :is(${BLOCK_SELECTOR}))`;
// Containers whose children are no lines of text: a table's rows and columns,
// a control's options and text, what stands in for media.
const NOT_LINES = new Set([
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'colgroup', 'select', 'datalist', 'optgroup', 'option', 'textarea',
  'button', 'ruby', 'template', 'video', 'audio', 'picture', 'object', 'map',
]);
const HTML_NS = 'http://www.w3.org/1999/xhtml';
// Text that shows: anything but the white space that collapses.
const SHOWN_TEXT = /[^ \t\n\f\r]/;
// Wraps kept for undo: a session makes few, one for each line left loose.
const MAX_WRAPS = 50;

function isBlock(node) {
  return node.nodeType === Node.ELEMENT_NODE && node.namespaceURI === HTML_NS && BLOCK_NAMES.has(node.localName);
}

/** Whether markup holds a block. */
function holdsBlocks(html) {
  const template = insertionDocument.createElement('template');
  template.innerHTML = html;
  return template.content.querySelector(BLOCK_SELECTOR) !== null;
}

/** Puts each run of loose text beside blocks under root (a fragment being loaded) into a div of its own. */
function keepLinesInBlocks(root) {
  wrapLooseRuns(root);
  for (const el of root.querySelectorAll(HOLDS_BLOCKS)) {
    if (el.namespaceURI === HTML_NS && !NOT_LINES.has(el.localName)) wrapLooseRuns(el);
  }
}

function wrapLooseRuns(container) {
  let blocks = false;
  for (let child = container.firstChild; child !== null && !blocks; child = child.nextSibling) blocks = isBlock(child);
  if (!blocks) return;
  let run = [];
  let loose = false;
  const end = () => {
    if (loose) {
      const line = container.ownerDocument.createElement('div');
      container.insertBefore(line, run[0]);
      line.append(...run);
    }
    run = [];
    loose = false;
  };
  for (let child = container.firstChild, next; child !== null; child = next) {
    next = child.nextSibling;
    if (isBlock(child)) {
      end();
      continue;
    }
    run.push(child);
    if (child.nodeType === Node.TEXT_NODE && SHOWN_TEXT.test(child.data)) loose = true;
  }
  end();
}

/**
 * The run of loose content at the top of the surface (text and inline
 * elements between blocks) that holds the point, as [first, last]; null
 * when the point is in a block or the run holds nothing that shows.
 */
function looseRunAt(el, node, offset) {
  let top;
  if (node === el) {
    top = el.childNodes[offset] ?? el.childNodes[offset - 1];
    if (top !== undefined && isBlock(top)) top = el.childNodes[offset - 1];
  } else {
    top = node;
    while (top !== null && top.parentNode !== el) top = top.parentNode;
  }
  if (top === null || top === undefined || isBlock(top)) return null;
  let first = top;
  while (first.previousSibling !== null && !isBlock(first.previousSibling)) first = first.previousSibling;
  let last = top;
  while (last.nextSibling !== null && !isBlock(last.nextSibling)) last = last.nextSibling;
  for (let n = first; ; n = n.nextSibling) {
    if (n.nodeType === Node.ELEMENT_NODE || SHOWN_TEXT.test(n.data ?? '')) return [first, last];
    if (n === last) return null;
  }
}

/** Whether the nodes from first to last (siblings) are or hold an element of that name. */
function lineHolds(first, last, name) {
  for (let n = first; ; n = n.nextSibling) {
    if (n.nodeName.toLowerCase() === name || (n.nodeType === Node.ELEMENT_NODE && n.querySelector(name) !== null)) return true;
    if (n === last) return false;
  }
}

// Leaves that stand for one place of the caret's.
const LEAVES = new Set(['BR', 'IMG', 'HR', 'INPUT', 'SELECT', 'TEXTAREA']);

/** The characters and leaves in a node. */
function unitsIn(node) {
  if (node.nodeType === Node.TEXT_NODE) return node.length;
  if (LEAVES.has(node.nodeName)) return 1;
  let units = 0;
  for (let child = node.firstChild; child !== null; child = child.nextSibling) units += unitsIn(child);
  return units;
}

/** The characters and leaves under root before a point: where it is, in terms that outlast a move of the nodes. */
function unitsBefore(root, node, offset) {
  const range = document.createRange();
  range.setStart(root, 0);
  range.setEnd(node, offset);
  return unitsIn(range.cloneContents());
}

/** The point in node after that many units (unitsBefore), as [node, offset]; null past its end. */
function pointIn(node, units) {
  for (let child = node.firstChild, i = 0; child !== null; child = child.nextSibling, i++) {
    if (child.nodeType === Node.TEXT_NODE) {
      if (units <= child.length) return [child, units];
      units -= child.length;
    } else if (LEAVES.has(child.nodeName)) {
      if (units === 0) return [node, i];
      units--;
    } else {
      const size = unitsIn(child);
      if (units < size || (units === size && size === 0)) return pointIn(child, units) ?? [node, i + 1];
      units -= size;
    }
  }
  return units === 0 ? [node, node.childNodes.length] : null;
}

function pointAt(root, units) {
  return pointIn(root, units) ?? [root, root.childNodes.length];
}

// ---- Markup inserted from outside ----

// Where markup to be inserted is put together: nothing in it loads or runs.
const insertionDocument = document.implementation.createHTMLDocument('');

/** The cleaned nodes to insert in a div of their own, their loose lines in blocks. */
function insertionBox(fragment) {
  const box = insertionDocument.createElement('div');
  box.append(fragment);
  keepLinesInBlocks(box);
  return box;
}

const QUIETED = 'input[inert], select[inert], textarea[inert]';
const UNQUIETED = 'input:not([inert]), select:not([inert]), textarea:not([inert])';

/**
 * The engine drops an inert control, and everything after it in the block,
 * from the part of inserted markup that it merges into the writer's line;
 * a disabled one it keeps, if not a text area's text. So the controls go in
 * disabled, and each is given back its inert, its own disabled state and its
 * text once in (quietInserted); a disabled control takes neither the focus
 * nor the keys meanwhile. Returns what each had, in order.
 */
function unquietControls(box) {
  return Array.from(box.querySelectorAll(QUIETED), (control) => {
    const had = { disabled: control.hasAttribute('disabled'), text: control.localName === 'textarea' ? control.textContent : null };
    control.removeAttribute('inert');
    control.setAttribute('disabled', '');
    return had;
  });
}

function quietInserted(el, controls) {
  if (controls.length === 0) return;
  const inserted = el.querySelectorAll(UNQUIETED);
  const matched = inserted.length === controls.length;
  inserted.forEach((control, i) => {
    control.setAttribute('inert', '');
    if (!matched) return;
    if (!controls[i].disabled) control.removeAttribute('disabled');
    if (controls[i].text !== null && control.textContent !== controls[i].text) control.textContent = controls[i].text;
  });
}
