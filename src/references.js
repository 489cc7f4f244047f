// Live reference marking and the verse preview. The marks are a named
// highlight over document ranges: they never touch the document's markup,
// selection, undo history or edited mark.
import { isLoaded, refDisplay, scan, versesForRef } from './bible.js';
import { caretFromPoint } from './editor.js';

const BLOCK_SEL = 'p,div,blockquote,h1,h2,h3,h4,h5,h6,li,pre,section,figure';
// The selector's element names: looking a name up is much cheaper than
// matching the selector, and for these lower-case names means the same.
const BLOCK_NAMES = new Set(BLOCK_SEL.split(','));
// Between the texts of two blocks, or of one block on either side of a line
// break: neither a word character nor whitespace, so no reference can run
// across it.
const SEP = '\u0000';
const HIGHLIGHT = 'bible-ref';

const supported =
  typeof CSS !== 'undefined' && typeof CSS.highlights === 'object' && CSS.highlights !== null &&
  typeof Highlight === 'function';

/** @type {import('./bible.js').ReferenceMatch[]} */
let lastMatches = [];
/** @type {{node: Text, start: number, end: number}[]} */
let lastNodes = [];

/**
 * The editor's text as one string, with a map from offsets back to text nodes.
 * A line break separates like a change of block: a reference never runs
 * across one, and one beside it reads as at the start or end of its block.
 */
function collect(editorEl) {
  // Elements count only as line breaks. Without any, the walk visits text
  // alone: each element it returned would get a script object, which in a
  // large document costs more than the scan.
  const breaks = editorEl.querySelector('br') !== null;
  const shown = breaks ? NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT : NodeFilter.SHOW_TEXT;
  const walker = document.createTreeWalker(editorEl, shown);
  const parts = [];
  const nodes = [];
  let length = 0;
  let lastBlock = null;
  let broken = false;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (node.nodeType !== Node.TEXT_NODE) {
      // Upper case only for HTML elements: a foreign element named br breaks nothing.
      if (node.nodeName === 'BR') broken = true;
      continue;
    }
    // The nearest block, the parent included, else the editor.
    let block = node.parentElement;
    while (block !== editorEl && !BLOCK_NAMES.has(block.localName)) block = block.parentElement;
    if (lastBlock !== null && (broken || block !== lastBlock)) {
      parts.push(SEP);
      length += 1;
    }
    lastBlock = block;
    broken = false;
    const data = node.data;
    parts.push(data);
    nodes.push({ node, start: length, end: length + data.length });
    length += data.length;
  }
  return { text: parts.join(''), nodes };
}

/** In spans of text in text order (non-decreasing ends), the first whose end reaches pos, or their count. */
function firstReaching(spans, pos) {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (spans[mid].end < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The node and offset of a position in the collected text: the first entry
 * that holds it, so a boundary between touching nodes goes to the earlier one.
 */
function locate(nodes, pos) {
  // The first entry whose end reaches pos, then whether it starts at or before pos.
  const entry = nodes[firstReaching(nodes, pos)];
  if (entry === undefined || entry.start > pos) return null;
  return { node: entry.node, offset: pos - entry.start };
}

function makeRange(nodes, start, end) {
  const from = locate(nodes, start);
  const to = locate(nodes, end);
  if (from === null || to === null) return null;
  try {
    const range = document.createRange();
    range.setStart(from.node, from.offset);
    range.setEnd(to.node, to.offset);
    return range;
  } catch {
    return null;
  }
}

export function refreshReferences(editorEl) {
  if (!supported || !isLoaded()) return;
  const { text, nodes } = collect(editorEl);
  lastMatches = scan(text);
  lastNodes = nodes;
  shown = null;
  if (lastMatches.length <= MARK_ALL_UP_TO) {
    markSpan(0, lastMatches.length);
  } else {
    watchView();
    markNearView();
  }
}

// Past this many references only those near the view are marked: WebKit goes
// over every range of a highlight for each piece of text it paints, and keeps
// every live range up to date at each change of the document, so marks over
// the whole of a long document make each frame and keystroke cost all of it.
const MARK_ALL_UP_TO = 500;
// How far the marks reach past the view on either side, in heights of the
// window; the marks move once the view comes nearer than half of that to their end.
const REACH = 2;

/** The span of lastMatches in the highlight when only part is, else null. */
let shown = null;

function markSpan(from, to) {
  const ranges = [];
  for (let i = from; i < to; i++) {
    const range = makeRange(lastNodes, lastMatches[i].start, lastMatches[i].end);
    if (range !== null) ranges.push(range);
  }
  if (ranges.length > 0) CSS.highlights.set(HIGHLIGHT, new Highlight(...ranges));
  else CSS.highlights.delete(HIGHLIGHT);
}

/**
 * The first entry of lastNodes from i on whose text is laid out, with the
 * top of its first line box and the bottom of its last; null when none is.
 */
function laidOut(i) {
  const range = document.createRange();
  for (; i < lastNodes.length; i++) {
    const node = lastNodes[i].node;
    if (!node.isConnected) continue;
    range.selectNodeContents(node);
    const boxes = range.getClientRects();
    if (boxes.length > 0) return { i, top: boxes[0].top, bottom: boxes[boxes.length - 1].bottom };
  }
  return null;
}

/** The first entry of lastNodes whose text is laid out and reaches below y (by edge), or lastNodes.length. */
function firstBelow(y, edge) {
  let lo = 0;
  let hi = lastNodes.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const found = laidOut(mid);
    if (found === null || found.i >= hi) hi = mid;
    else if (found[edge] < y) lo = found.i + 1;
    else hi = mid;
  }
  return lo;
}

/** The span of lastMatches whose text lies within reach views of the window's view. */
function matchesNear(reach) {
  const height = window.innerHeight;
  const first = firstBelow(-reach * height, 'bottom');
  const end = firstBelow(height + reach * height, 'top');
  if (first >= end) return [0, 0];
  const from = lastNodes[first].start;
  const to = lastNodes[end - 1].end;
  // Matches are in text order.
  const start = firstReaching(lastMatches, from);
  let stop = start;
  while (stop < lastMatches.length && lastMatches[stop].start <= to) stop++;
  return [start, stop];
}

function markNearView() {
  const [from, to] = matchesNear(REACH);
  shown = { from, to };
  markSpan(from, to);
}

/** After a scroll or a new layout: the marks follow the view once it nears their end. */
function followView() {
  if (shown === null) return;
  const [from, to] = matchesNear(REACH / 2);
  if (from < shown.from || to > shown.to) markNearView();
}

let watching = false;

function watchView() {
  if (watching) return;
  watching = true;
  // Scroll events do not bubble: the capture phase hears every scroller's.
  document.addEventListener('scroll', followView, { capture: true, passive: true });
  window.addEventListener('resize', followView);
}

// ---- The hover preview ----

let tip = null;

function ensureTip() {
  if (tip === null) tip = document.getElementById('ref-tip');
  return tip;
}

/** Text made safe to stand in markup between tags. */
export function escapeHTML(s) {
  return String(s).replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}

/** Verses as markup, each its number raised before its text, as the preview and an inserted passage show them. */
export function versesHTML(verses) {
  return verses.map((v) => `<sup>${v.verse}</sup> ${escapeHTML(v.text)}`).join(' ');
}

/** The offset into the last refresh's collected text, or -1. */
function globalOffset(node, offset) {
  const entry = lastNodes.find((e) => e.node === node);
  return entry === undefined ? -1 : entry.start + offset;
}

function showTip(ref, x, y) {
  const box = ensureTip();
  if (box === null) return;
  const body = versesHTML(versesForRef(ref).slice(0, 4));
  box.innerHTML =
    `<div class="r">${escapeHTML(refDisplay(ref))} <span class="kjv">KJV</span></div>` +
    `<div class="v">${body === '' ? '...' : body}</div>`;
  box.classList.add('on');
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  let left = x + 12;
  let top = y - h - 10;
  if (left + w + 14 > window.innerWidth) left = window.innerWidth - w - 14;
  if (top < 14) {
    top = y + 18;
    // Fitting neither above nor below the pointer, the box stays inside the
    // window (the style sheet keeps it no taller), on the side with more room.
    const bottom = window.innerHeight - 14;
    if (top + h > bottom) top = y - 10 - 14 > bottom - (y + 18) ? 14 : Math.max(14, bottom - h);
  }
  box.style.left = `${Math.max(14, left)}px`;
  box.style.top = `${top}px`;
}

function hideTip() {
  ensureTip()?.classList.remove('on');
}

function evaluate(x, y) {
  if (lastMatches.length === 0) return hideTip();
  const caret = caretFromPoint(x, y);
  if (caret === null) return hideTip();
  const offset = globalOffset(caret.startContainer, caret.startOffset);
  if (offset === -1) return hideTip();
  const match = lastMatches.find((m) => m.start <= offset && offset < m.end);
  if (match === undefined) return hideTip();
  showTip(match.ref, x, y);
}

export function initReferenceHover(editorEl) {
  let pending = 0;
  editorEl.addEventListener('mousemove', (event) => {
    if (pending !== 0) return;
    const { clientX, clientY } = event;
    pending = requestAnimationFrame(() => {
      pending = 0;
      evaluate(clientX, clientY);
    });
  });
  editorEl.addEventListener('mouseleave', hideTip);
  // The writer typing goes on where the box would stand over the text.
  editorEl.addEventListener('keydown', hideTip);
  // Scroll events do not bubble: the capture phase hears the descendants' too.
  editorEl.addEventListener('scroll', hideTip, true);
}
