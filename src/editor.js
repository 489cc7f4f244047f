// The editing surface: one editable element holding the document as an HTML
// fragment, and the controller through which the page loads, takes out and
// formats it. The web view's editing facility does the editing itself.

// Set while the document came from plain text: its runs of spaces then stay
// as typed, so the rendered text written back to the file keeps them.
const PLAIN_TEXT = 'plain-text';
const TOGGLES = ['bold', 'italic', 'underline'];

export class Editor {
  // Where the caret last was in the document, so that giving the surface the
  // focus back (after the Bible panel's boxes had it) puts it there again.
  #lastRange = null;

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
    // A form in the document (opened or pasted) must never submit: that would
    // navigate away from the page and lose the document.
    el.addEventListener('submit', (event) => event.preventDefault());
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
